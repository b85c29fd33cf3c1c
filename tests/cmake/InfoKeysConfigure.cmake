# Configures the project with information values: each bad one must stop the configure with a
# message that names its variable, and a good logo base of another host and a dotted build
# number must reach the compiled-in information file. Run by CTest:
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DCXX_COMPILER=<compiler> -P InfoKeysConfigure.cmake

set(failures "")

# Configures into a fresh folder of WORK_DIR with one -D setting (plus `extra`); sets
# `result` and `output` (standard output and error) in the caller.
function(configure name setting)
    set(binary "${WORK_DIR}/${name}")
    file(REMOVE_RECURSE "${binary}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${binary}" -G "${GENERATOR}"
                "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-D${setting}" ${ARGN}
        RESULT_VARIABLE code
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    set(result "${code}" PARENT_SCOPE)
    set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# name | variable | value
set(bad_values
    "logo-unquoted|VORLA_LOGO_BASE_URL|https://logos.example.com/api/"
    "logo-http|VORLA_LOGO_BASE_URL|\"http://logos.example.com/api/\""
    "logo-upper-case-scheme|VORLA_LOGO_BASE_URL|\"HTTPS://logos.example.com/api/\""
    "logo-no-host|VORLA_LOGO_BASE_URL|\"https:///api/\""
    "logo-no-trailing-slash|VORLA_LOGO_BASE_URL|\"https://logos.example.com/api\""
    "logo-other-path|VORLA_LOGO_BASE_URL|\"https://logos.example.com/logos/\""
    "logo-user|VORLA_LOGO_BASE_URL|\"https://me@logos.example.com/api/\""
    "logo-query|VORLA_LOGO_BASE_URL|\"https://logos.example.com/api/?size=64\""
    "logo-null|VORLA_LOGO_BASE_URL|null"
    "origin-unquoted|VORLA_API_ORIGIN|https://eu.vorla.ai"
    "build-debian-suffix|VORLA_BUILD_NUMBER|7+b1"
    "build-empty-number|VORLA_BUILD_NUMBER|7..1"
    "build-19-digits|VORLA_BUILD_NUMBER|1234567890123456789")

foreach(case IN LISTS bad_values)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 variable)
    list(GET parts 2 value)
    configure("${name}" "${variable}=${value}")
    if(result EQUAL 0)
        list(APPEND failures "${name}: ${variable}=${value} configured")
    elseif(NOT output MATCHES "CMake Error[^\n]*\n *${variable} ")
        list(APPEND failures "${name}: the error does not name ${variable}:\n${output}")
    endif()
endforeach()

# Another host with a port passes, and so does a dotted build number; the program is built with
# them. Only the libraries are configured: the check runs before anything else is looked for.
set(good "https://logos.example.com:8443/api/")
configure(logo-good "VORLA_LOGO_BASE_URL=\"${good}\"" -DVORLA_BUILD_NUMBER=12.3
          -DVORLA_BUILD_APP=OFF -DVORLA_BUILD_TESTS=OFF -DVORLA_BUILD_BENCHMARKS=OFF)
if(NOT result EQUAL 0)
    list(APPEND failures "logo-good: the configure failed:\n${output}")
else()
    file(READ "${WORK_DIR}/logo-good/core/Info.json" info)
    string(JSON written ERROR_VARIABLE problem GET "${info}" VorlaLogoBaseURL)
    if(problem OR NOT written STREQUAL good)
        list(APPEND failures "logo-good: Info.json holds \"${written}\" ${problem}")
    endif()
    string(JSON build ERROR_VARIABLE problem GET "${info}" CFBundleVersion)
    if(problem OR NOT build STREQUAL "12.3")
        list(APPEND failures "logo-good: Info.json holds the build number \"${build}\"")
    endif()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
    list(JOIN failures "\n" report)
    message(FATAL_ERROR "${report}")
endif()
message(STATUS "Every bad value stopped the configure and named its variable")
