# The information keys are written into resources/Info.json as JSON literals. A value that is
# not one (a string without its quotes, say) would make the whole file unreadable and every
# key fall back to its default, so each value is checked here and a bad one stops the
# configure with the name of its variable.
function(vorla_check_info_value variable)
    set(document "{\"value\":${${variable}}}")
    string(JSON members ERROR_VARIABLE problem LENGTH "${document}")
    if(problem OR NOT members EQUAL 1)
        message(FATAL_ERROR
            "${variable} is not one JSON value: ${${variable}}\n"
            "Write a string with its JSON quotes, for example "
            "-D${variable}='\"text\"'.")
    endif()
endfunction()

# A value that is written inside the quotes of a JSON string.
function(vorla_check_info_text variable)
    set(document "{\"value\":\"${${variable}}\"}")
    string(JSON members ERROR_VARIABLE problem LENGTH "${document}")
    if(problem OR NOT members EQUAL 1)
        message(FATAL_ERROR
            "${variable} cannot be written into a JSON string: ${${variable}}")
    endif()
endfunction()

# The text of a checked JSON value when it is a string, else empty.
function(vorla_info_string variable out)
    set(document "{\"value\":${${variable}}}")
    string(JSON type TYPE "${document}" value)
    if(type STREQUAL "STRING")
        string(JSON text GET "${document}" value)
        set(${out} "${text}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# A base URL that an app key follows directly: a string holding an https URL of a host (a
# port is allowed) with the path "/api/" and nothing else. The program would refuse any
# other value and use its default; the configure stops instead, so the mistake is seen.
function(vorla_check_info_base_url variable)
    vorla_info_string(${variable} text)
    set(host "([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])")
    if(NOT text MATCHES "^https://${host}(:[0-9]+)?/api/$")
        message(FATAL_ERROR
            "${variable} must be a string holding an https URL of a host with the path /api/ "
            "and nothing else: ${${variable}}\n"
            "For example -D${variable}='\"https://logos.example.com/api/\"'.")
    endif()
endfunction()

foreach(variable VORLA_API_ORIGIN VORLA_ENVIRONMENT VORLA_DISPLAY_NAME VORLA_GOOGLE_CLIENT_ID
                 VORLA_GOOGLE_SERVER_CLIENT_ID VORLA_WEBSITE_URL VORLA_SUPPORT_URL VORLA_STATUS_URL
                 VORLA_GOOGLE_CLIENT_SECRET VORLA_UPDATE_FEED_URL VORLA_UPDATE_PUBLIC_KEY
                 VORLA_LOGO_BASE_URL)
    vorla_check_info_value(${variable})
endforeach()
vorla_check_info_base_url(VORLA_LOGO_BASE_URL)
vorla_check_info_text(PROJECT_VERSION)

# The build number is the update feed's build version and the package's Debian revision
# (0.2.0-7). The program reads build versions as dot-separated numbers of at most 18 digits
# each and compares them number by number; anything else (a Debian suffix such as "7+b1") it
# could not read in a feed, so it stops the configure here, as scripts/sign-update.sh refuses it.
function(vorla_check_build_number)
    set(valid TRUE)
    if(NOT VORLA_BUILD_NUMBER MATCHES "^[0-9]+(\\.[0-9]+)*$")
        set(valid FALSE)
    endif()
    string(REPLACE "." ";" numbers "${VORLA_BUILD_NUMBER}")
    foreach(number IN LISTS numbers)
        string(LENGTH "${number}" digits)
        if(digits GREATER 18)
            set(valid FALSE)
        endif()
    endforeach()
    if(NOT valid)
        message(FATAL_ERROR
            "VORLA_BUILD_NUMBER must be dot-separated numbers of at most 18 digits each, such as "
            "7 or 12.3: ${VORLA_BUILD_NUMBER}")
    endif()
endfunction()
vorla_check_build_number()

# The configured origin and logo base as text, for the tests that compare with them.
vorla_info_string(VORLA_API_ORIGIN VORLA_API_ORIGIN_TEXT)
vorla_info_string(VORLA_LOGO_BASE_URL VORLA_LOGO_BASE_URL_TEXT)

# The update feed: null (no feed, updates stay off) or an https address, and then the Ed25519
# public key its updates are signed with, as base64 of the key's 32 bytes (44 characters).
vorla_info_string(VORLA_UPDATE_FEED_URL VORLA_UPDATE_FEED_URL_TEXT)
vorla_info_string(VORLA_UPDATE_PUBLIC_KEY VORLA_UPDATE_PUBLIC_KEY_TEXT)
if(NOT VORLA_UPDATE_FEED_URL STREQUAL "null")
    if(NOT VORLA_UPDATE_FEED_URL_TEXT MATCHES "^https://[^/?#@ ]+(/[^ ]*)?$")
        message(FATAL_ERROR
            "VORLA_UPDATE_FEED_URL must be null or an https address: ${VORLA_UPDATE_FEED_URL}")
    endif()
    # 32 bytes in base64: 43 characters, the last one carrying four bits and two zero bits.
    string(LENGTH "${VORLA_UPDATE_PUBLIC_KEY_TEXT}" key_length)
    if(NOT key_length EQUAL 44
       OR NOT VORLA_UPDATE_PUBLIC_KEY_TEXT MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
        message(FATAL_ERROR
            "VORLA_UPDATE_FEED_URL needs VORLA_UPDATE_PUBLIC_KEY: the base64 of the feed's "
            "Ed25519 public key (44 characters), written as a JSON string")
    endif()
elseif(NOT VORLA_UPDATE_PUBLIC_KEY STREQUAL "null")
    message(FATAL_ERROR "VORLA_UPDATE_PUBLIC_KEY is set but VORLA_UPDATE_FEED_URL is not")
endif()
