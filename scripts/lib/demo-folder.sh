# Sourced by scripts/run, scripts/console and scripts/screenshots: fills a program folder for a demo
# with the installed files from build/bin and a settings file for the simulated telephone system.
# Files that are there already are left alone.

# The demo folder of scripts/run and scripts/console, as an absolute path: demo/ of the checkout,
# or the folder RUFWERK_DEMO_DIR names (the README demo's test uses a fresh one).
demo_folder() {
    local folder="${RUFWERK_DEMO_DIR:-demo}"
    mkdir -p "$folder"
    (cd "$folder" && pwd)
}

make_demo_folder() {
    local folder="$1"
    mkdir -p "$folder"
    local f
    for f in stadat.mdb Carrier1.mdb mdb.bin adm_engl.ini adm_holl.ini; do
        if [ ! -e "$folder/$f" ] && [ -e "build/bin/$f" ]; then
            cp "build/bin/$f" "$folder/$f"
        fi
    done
    if [ ! -e "$folder/rufwerk.ini" ]; then
        printf '[Einstellungen]\r\ncom=0\r\nbuffer=0\r\nPBX_IP=127.0.0.1\r\nKVR_Port=7000\r\nACD_Port=7001\r\npelvanto=0\r\n[MSSQL]\r\nsql_mode=0\r\n[EinstellungenDB]\r\ndbClear=60\r\n' > "$folder/rufwerk.ini"
    fi
}
