# Shared build settings and helpers of the project.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TP_WERROR)
  add_compile_options(-Werror)
endif()

# Debian's hardened build (as dpkg-buildflags gives it): stack protection,
# checked string and memory calls where the optimiser can see sizes, and a
# read-only relocation table bound at start. The sanitizer and fuzz builds
# bring their own checks.
if(TP_SANITIZE STREQUAL "" AND NOT TP_FUZZ)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

if(TP_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TP_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TP_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TP_SANITIZE must be empty, address or thread")
endif()

if(TP_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tp_library(<name> DIRS <dir>... [EXCLUDE <file>...] [LIBS <lib>...])
# A static library of every .cpp in the given folders (relative to the
# calling folder). The platform's public headers and the platform folder
# itself (for seams and internal headers) are on its include path.
function(tp_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform/include
                                     PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# tp_label_discovered_tests(<name> <label>...)
# Gives every case that gtest_discover_tests finds in <name> these labels.
# CMake 3.25's discovery flattens list-valued properties, so the labels are
# set by a script that runs after discovery, on the list of cases it found.
function(tp_label_discovered_tests name)
  set(labels "${ARGN}")
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_script}
       "if(DEFINED ${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()

# tp_test_suite(<name> [LIBS <lib>...] [LABELS <label>...])
# A GoogleTest program of every .cpp in the calling folder, its cases
# registered with CTest one by one under the suite's name and the labels.
function(tp_test_suite name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  if("integration" IN_LIST ARG_LABELS AND NOT TP_INTEGRATION_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # A suite is compiled a few files to a unit, so the test framework's and
  # the JSON library's templates are built once per unit, not once per file;
  # the tests' own code needs no more optimising than debugging allows.
  # Together these halve the suites' build, most of the test command's time
  # on a small machine. What the tests exercise keeps its own flags.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-Og>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/autotests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Death tests start a fresh copy of the test program ("threadsafe"); under
  # a cross-build's emulator a target program cannot be started that way, so
  # they fork only. Each case runs in a process of its own there, with no
  # other thread at the fork.
  # A test that starts a built program starts it behind the emulator
  # (autotests/program_command.h).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(${name} PRIVATE TP_TARGET_EMULATOR="${emulator}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(${name} PRIVATE TP_DEATH_TEST_STYLE="fast")
  else()
    target_compile_definitions(${name} PRIVATE TP_DEATH_TEST_STYLE="threadsafe")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  tp_label_discovered_tests(${name} ${name} ${ARG_LABELS})
endfunction()

# tp_test_runs_program(<test target>)
# The test starts the built program (see autotests/program_command.h): it
# gets the program's path and, in a cross-build, the emulator to run it with.
function(tp_test_runs_program name)
  if(NOT TARGET ${name} OR NOT TARGET testpanel)
    return()
  endif()
  add_dependencies(${name} testpanel)
  target_compile_definitions(${name} PRIVATE TESTPANEL_PROGRAM="$<TARGET_FILE:testpanel>")
endfunction()
