# Runs at install time, when the prefix is known: the link in bin/ to the real
# executable, and the launcher entry that starts it by its installed path.
foreach(dir BINDIR EXEDIR APPLICATIONSDIR)
    cmake_path(ABSOLUTE_PATH QUORVEL_${dir} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
endforeach()
cmake_path(APPEND QUORVEL_BINDIR quorvel OUTPUT_VARIABLE command)
cmake_path(APPEND QUORVEL_EXEDIR quorvel OUTPUT_VARIABLE executable)
cmake_path(APPEND QUORVEL_APPLICATIONSDIR quorvel.desktop OUTPUT_VARIABLE entry)

set(link "$ENV{DESTDIR}${command}")
file(RELATIVE_PATH target "${QUORVEL_BINDIR}" "${executable}")
message(STATUS "Installing: ${link} -> ${target}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${QUORVEL_BINDIR}")
file(REMOVE "${link}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

# Exec is a command line: a path with blanks or shell characters is quoted, and
# inside the quotes ", `, $ and \ take a backslash. Then the entry's own string
# escapes apply: \ doubled, and % doubled as the field-code escape.
set(QUORVEL_EXEC "${command}")
if(QUORVEL_EXEC MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" QUORVEL_EXEC "${QUORVEL_EXEC}")
    set(QUORVEL_EXEC "\"${QUORVEL_EXEC}\"")
endif()
string(REPLACE "\\" "\\\\" QUORVEL_EXEC "${QUORVEL_EXEC}")
string(REPLACE "%" "%%" QUORVEL_EXEC "${QUORVEL_EXEC}")

message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${QUORVEL_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${entry}")
