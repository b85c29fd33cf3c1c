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

foreach(variable VORLA_API_ORIGIN VORLA_ENVIRONMENT VORLA_DISPLAY_NAME VORLA_GOOGLE_CLIENT_ID
                 VORLA_GOOGLE_SERVER_CLIENT_ID VORLA_WEBSITE_URL VORLA_SUPPORT_URL VORLA_STATUS_URL
                 VORLA_GOOGLE_CLIENT_SECRET)
    vorla_check_info_value(${variable})
endforeach()
vorla_check_info_text(VORLA_BUILD_NUMBER)
vorla_check_info_text(PROJECT_VERSION)

# The configured origin as text, for the tests that compare with it.
vorla_info_string(VORLA_API_ORIGIN VORLA_API_ORIGIN_TEXT)
