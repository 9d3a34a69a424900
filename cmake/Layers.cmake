# The folders of each program are layers whose includes point only down. Every folder is built as an
# object library of its own that sees its own folder and the folders it names BELOW (and what those
# see), nothing above: the compiler reaches a folder only through a directory holding one link named
# after it, so "host/Module1.h" written in collector/records/ is not found and the build fails there.
#
#   rufwerk_layer(<program library> <prefix> SOURCES a.cpp ... [BELOW folder ...] [LIBS library ...])
#
# The layer's target is <prefix>_<folder> (collector_records, console_shared). Its objects go into
# the program library (rufwerk_core, kalvora_console_lib), which the program and the tests link, so
# linking works as with one library.
#
# A layer runs moc on its own headers (AUTOMOC); the program's own folder, where the program library
# is defined, must not (set(CMAKE_AUTOMOC OFF) there). With the Makefile generator a moc step of a
# target in that folder fixes the library's list of objects before the layers' folders, which CMake
# reads later, have added their moc output to their objects: the programs then miss every vtable
# and signal of the layers at link time. Ninja builds either way.
function(rufwerk_layer library prefix)
    cmake_parse_arguments(L "" "" "SOURCES;BELOW;LIBS" ${ARGN})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(target ${prefix}_${folder})
    add_library(${target} OBJECT ${L_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)

    set(view ${CMAKE_BINARY_DIR}/layers/${target})
    file(MAKE_DIRECTORY ${view})
    file(REMOVE ${view}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${view})

    foreach(below IN LISTS L_BELOW)
        if(NOT TARGET ${prefix}_${below})
            message(FATAL_ERROR "${target}: layer ${below} must be defined before the layers above it")
        endif()
        target_link_libraries(${target} PUBLIC ${prefix}_${below})
    endforeach()
    target_link_libraries(${target} PUBLIC ${L_LIBS})
    target_sources(${library} PRIVATE $<TARGET_OBJECTS:${target}>)
endfunction()
