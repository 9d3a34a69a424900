# The embedded-database engine: SQLCipher built from its amalgamation, which scripts/setup puts into
# .deps/ (scripts/lib/fetch-sqlcipher). Both programs, every tool, test and benchmark link this
# one library, so what opens a database file here is the same code everywhere.
#
# Left out are the parts no program uses and that only widen what a crafted database file or
# statement can reach: extension loading, full-text search (and with it fts3_tokenizer), R-Tree,
# and the other optional virtual tables. Schema code is untrusted by default (trusted_schema off).
set(RUFWERK_SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/.deps/sqlcipher-amalgamation" CACHE PATH
    "Folder with the SQLCipher amalgamation (sqlite3.c, sqlite3.h), as scripts/setup fetches it")

# The sums of the pinned sources (SQLCipher 4.14.0 on SQLite 3.51.3): a different file fails here.
set(rufwerk_sqlcipher_sums
    "sqlite3.c=2ba87bbc92caf02c0ac640198c537c24bdda899a18bbba289f3d3f44d56795e4"
    "sqlite3.h=c7253bc5d2ba0fad5236fc10ed959f99374bdbc224c200250c9c4a90edf56023")
foreach(entry IN LISTS rufwerk_sqlcipher_sums)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 wanted)
    set(path "${RUFWERK_SQLCIPHER_DIR}/${name}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path} is missing: run scripts/setup, which fetches the SQLCipher sources")
    endif()
    file(SHA256 "${path}" got)
    if(NOT got STREQUAL wanted)
        message(FATAL_ERROR "${path} is not the pinned source (SHA-256 ${got}, wanted ${wanted}): "
                            "remove ${RUFWERK_SQLCIPHER_DIR} and run scripts/setup")
    endif()
endforeach()

add_library(rufwerk_sqlcipher STATIC "${RUFWERK_SQLCIPHER_DIR}/sqlite3.c")
# Plain C: nothing for Qt's moc to look at.
set_target_properties(rufwerk_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
# The options that change the API or the file are public: every user of sqlite3.h must see them.
target_compile_definitions(rufwerk_sqlcipher
    PUBLIC
        SQLITE_HAS_CODEC
        SQLITE_OMIT_LOAD_EXTENSION
    PRIVATE
        SQLCIPHER_CRYPTO_OPENSSL
        # The programs report a failed open themselves, where users look; the engine writes
        # nothing to their stderr.
        SQLCIPHER_OMIT_DEFAULT_LOGGING
        SQLITE_EXTRA_INIT=sqlcipher_extra_init
        SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
        SQLITE_THREADSAFE=1
        SQLITE_TEMP_STORE=2
        SQLITE_TRUSTED_SCHEMA=0
        SQLITE_DEFAULT_MEMSTATUS=0
        SQLITE_OMIT_DEPRECATED
        SQLITE_OMIT_SHARED_CACHE
        HAVE_USLEEP=1
        HAVE_STDINT_H=1
        NDEBUG)
# The amalgamation is not ours to warn about.
target_compile_options(rufwerk_sqlcipher PRIVATE -w -O2)
# Ahead of every other include folder: Debian's SQLCipher or SQLite headers must never be the ones
# the programs compile against.
target_include_directories(rufwerk_sqlcipher SYSTEM BEFORE PUBLIC "${RUFWERK_SQLCIPHER_DIR}")
find_package(Threads REQUIRED)
target_link_libraries(rufwerk_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads m)
