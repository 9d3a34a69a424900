# The sums of the pinned SQLCipher sources (SQLCipher 4.14.0 on SQLite 3.51.3) and their check.
# cmake/SqlCipher.cmake includes this file to check at configure time; the build runs it as a script
# before anything is compiled against the engine:
#   cmake -DRUFWERK_SQLCIPHER_DIR=<folder> -P cmake/SqlCipherSums.cmake
set(rufwerk_sqlcipher_sums
    "sqlite3.c=2ba87bbc92caf02c0ac640198c537c24bdda899a18bbba289f3d3f44d56795e4"
    "sqlite3.h=c7253bc5d2ba0fad5236fc10ed959f99374bdbc224c200250c9c4a90edf56023")

# Stops with an error naming the file when either source in dir is missing or not the pinned one.
function(rufwerk_check_sqlcipher_sources dir)
    foreach(entry IN LISTS rufwerk_sqlcipher_sums)
        string(REPLACE "=" ";" pair "${entry}")
        list(GET pair 0 name)
        list(GET pair 1 wanted)
        set(path "${dir}/${name}")
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "${path} is missing: run scripts/setup, which fetches the SQLCipher sources")
        endif()
        file(SHA256 "${path}" got)
        if(NOT got STREQUAL wanted)
            message(FATAL_ERROR "${path} is not the pinned source (SHA-256 ${got}, wanted ${wanted}): "
                                "remove ${dir} and run scripts/setup")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT RUFWERK_SQLCIPHER_DIR)
        message(FATAL_ERROR "cmake/SqlCipherSums.cmake: give -DRUFWERK_SQLCIPHER_DIR=<folder>")
    endif()
    rufwerk_check_sqlcipher_sources("${RUFWERK_SQLCIPHER_DIR}")
endif()
