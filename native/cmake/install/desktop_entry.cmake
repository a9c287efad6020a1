# Installs the launcher's desktop entry, run by `cmake --install`: the program's whole path is
# known only then (a prefix may be given there). Set by the install rule (install.cmake):
#   MORVANE_DESKTOP_ID        the entry's id: <id>.desktop, and the icon's name
#   MORVANE_DESKTOP_PROGRAM   the program, relative to the prefix (or whole)
#   MORVANE_DESKTOP_FOLDER    where entries go, relative to the prefix (or whole)
#   MORVANE_DESKTOP_STAGING   a folder of the build where the entry is written first

# The window's title names the entry; the window's class is the program's name, capitalised as
# the toolkit sets it, which ties the running window to its entry.
set(name "Ultima Online Morvane - Launcher")
set(window_class "Morvane-launcher")

cmake_path(ABSOLUTE_PATH MORVANE_DESKTOP_PROGRAM BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE program)
cmake_path(ABSOLUTE_PATH MORVANE_DESKTOP_FOLDER BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE folder)

# Exec takes the path as one quoted argument: inside the quotes '"', '`', '$' and '\' get a
# backslash, '%' is doubled (it starts a field code), and then, as in every value, each backslash
# is doubled again.
string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")

set(entry "${MORVANE_DESKTOP_STAGING}/${MORVANE_DESKTOP_ID}.desktop")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=${name}
Exec=\"${exec}\"
Icon=${MORVANE_DESKTOP_ID}
Terminal=false
Categories=Game;RolePlaying;
StartupWMClass=${window_class}
")
file(INSTALL "${entry}" DESTINATION "${folder}")
