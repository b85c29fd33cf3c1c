# Where the Debian package puts the program, and the Debian architecture of this build: the
# program compares its own path with the first to tell whether it runs installed, and takes
# only updates built for the second.
include(GNUInstallDirs)
set(VORLA_INSTALLED_PROGRAM "/usr/${CMAKE_INSTALL_BINDIR}/vorla-ai")

find_program(VORLA_DPKG dpkg)
if(VORLA_DPKG)
    execute_process(COMMAND ${VORLA_DPKG} --print-architecture
        OUTPUT_VARIABLE VORLA_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
    set(VORLA_DEBIAN_ARCHITECTURE "")
endif()
