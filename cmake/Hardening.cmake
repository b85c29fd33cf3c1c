# Debian's default hardening, as dpkg-buildflags hands it to a package build: the strong stack
# protector, _FORTIFY_SOURCE=2, the format-string checks and read-only relocations. The ci and
# release presets turn it on, so the tests run the code as it is packaged, and the package
# build still takes the test build's objects from the compiler cache.
option(VORLA_DEBIAN_HARDENING "Compile and link with Debian's default hardening flags" OFF)

if(VORLA_DEBIAN_HARDENING)
    find_program(VORLA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        # Without the reproducible-build flags: they name this checkout's folder, which would
        # keep the compiler cache from sharing objects between checkouts.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=reproducible=-all
                    ${VORLA_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(VORLA_HARDENING_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    # The build type chooses the optimisation and the debug information.
    list(FILTER VORLA_HARDENING_CXXFLAGS EXCLUDE REGEX "^-(g|O[0-9s]?)$")
    set(all ${VORLA_HARDENING_CPPFLAGS} ${VORLA_HARDENING_CXXFLAGS} ${VORLA_HARDENING_LDFLAGS})
    list(JOIN all " " all)
    message(STATUS "Debian hardening: ${all}")
    add_compile_options(${VORLA_HARDENING_CPPFLAGS} ${VORLA_HARDENING_CXXFLAGS})
    add_link_options(${VORLA_HARDENING_LDFLAGS})
endif()
