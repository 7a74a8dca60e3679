# One place for the language standard, the warnings and the sanitizers.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(MURALIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer, for the conversion over threads; not with the others.
if(MURALIX_SANITIZE_THREAD)
  if(MURALIX_SANITIZE)
    message(FATAL_ERROR "MURALIX_SANITIZE_THREAD and MURALIX_SANITIZE do not go together")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings are always on; they stop the build only when asked (CI does), so a
# new compiler's new warning never breaks a user's build.
function(muralix_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wmissing-declarations -Wdeprecated)
  if(MURALIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One library of src/: the folder NAME, its sources, the libraries it uses.
# Its public headers are those in NAME/include/NAME/, the only ones its users
# see; the headers in NAME/ itself are its own. A library sees the headers of
# the libraries it names and of theirs below them, so an include that runs up
# a layer does not build.
function(muralix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(muralix_${name} STATIC ${ARG_SOURCES})
  muralix_set_options(muralix_${name})
  target_include_directories(muralix_${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${name}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  target_link_libraries(muralix_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# Link-time optimisation for the optimised builds, on every target of the build
# alike: a target without it cannot link a library with it under clang (the
# linker meets LLVM bitcode). The hot path crosses the subsystem libraries on
# every run of text and every sequence, and inlining across them saved about
# 8 % of the time of a conversion. Not with the sanitizers or the fuzzer, whose
# reports want the code as written.
include(CheckIPOSupported)
check_ipo_supported(RESULT muralix_ipo_supported OUTPUT muralix_ipo_output LANGUAGES CXX)
if(NOT muralix_ipo_supported)
  message(STATUS "Link-time optimisation not supported: ${muralix_ipo_output}")
elseif(NOT MURALIX_SANITIZE AND NOT MURALIX_SANITIZE_THREAD AND NOT MURALIX_FUZZ)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON)
endif()

# The fuzzing build: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer over every library, so the whole conversion is
# instrumented; the fuzz target itself links the fuzzer's main.
if(MURALIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MURALIX_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
