# The embedded-database engine: SQLCipher built from its amalgamation, which scripts/setup puts into
# .deps/ (scripts/lib/fetch-sqlcipher). Both programs, every tool, test and benchmark link this
# one library, so what opens a database file here is the same code everywhere.
#
# Left out are the parts no program uses and that only widen what a crafted database file or
# statement can reach: extension loading, full-text search (and with it fts3_tokenizer), R-Tree,
# and the other optional virtual tables. Schema code is untrusted by default (trusted_schema off).
set(RUFWERK_SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/.deps/sqlcipher-amalgamation" CACHE PATH
    "Folder with the SQLCipher amalgamation (sqlite3.c, sqlite3.h), as scripts/setup fetches it")

# A different file fails the configure step here and, below, every build.
include("${CMAKE_CURRENT_LIST_DIR}/SqlCipherSums.cmake")
rufwerk_check_sqlcipher_sources("${RUFWERK_SQLCIPHER_DIR}")

add_library(rufwerk_sqlcipher STATIC "${RUFWERK_SQLCIPHER_DIR}/sqlite3.c")
# Plain C: nothing for Qt's moc to look at.
set_target_properties(rufwerk_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
# The sums are checked again by a step of every build that the engine, and so everything compiled
# against sqlite3.h, waits for. It runs always rather than when a file looks newer: the packaged
# files carry npm's fixed 1985 time stamp, so a cache replaced by other files with their own times
# (tar, cp -a) looks older than the build, and neither a configure dependency nor the compiler
# would see it until a clean build compiled it. Hashing the two files costs a fraction of a second.
add_custom_target(rufwerk_sqlcipher_sources
    COMMAND "${CMAKE_COMMAND}" "-DRUFWERK_SQLCIPHER_DIR=${RUFWERK_SQLCIPHER_DIR}"
            -P "${CMAKE_CURRENT_LIST_DIR}/SqlCipherSums.cmake"
    COMMENT "Checking the SQLCipher sources against their pinned sums"
    VERBATIM)
add_dependencies(rufwerk_sqlcipher rufwerk_sqlcipher_sources)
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
