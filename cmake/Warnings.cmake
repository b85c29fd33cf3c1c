# Every target of ours calls vorla_warnings(); Qt's headers come in as system headers.
function(vorla_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wold-style-cast -Wcast-align -Wimplicit-fallthrough -Wmissing-declarations
        -Wformat=2 -Wundef)
    if(VORLA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
