# The engine's layers as build targets, and the check that holds every file to them.
#
#   engine_layer(NAME [SHARED TARGET] [FOLDERS FOLDER...] SOURCES FILE... [LAYERS LAYER...] [LINKS LIB...])
#
# makes the static library engine_NAME (or the shared library TARGET) of SOURCES (relative to engine/). It
# may include what lies in its FOLDERS (default: the folder NAME) and in the LAYERS it declares, and what
# those declare in turn; `public` is the public C headers (engine/include/). Before a layer compiles, its
# files' includes are checked against that: an include of any other engine folder stops the build with the
# file, the line and the include. Includes listed in ENGINE_LAYER_EXCEPTIONS ("FILE INCLUDED", paths from
# the source root) are let through. Folders outside the engine: text/ is open to every layer but the ground
# floor, anything else of the repository (host/, channel/, tests/) to none.
set(ENGINE_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.cmake)

function(engine_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SHARED" "FOLDERS;SOURCES;LAYERS;LINKS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "engine_layer(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS ${name})
  endif()

  if(ARG_SHARED)
    set(target ${ARG_SHARED})
    add_library(${target} SHARED ${ARG_SOURCES})
    set(visibility PRIVATE)
  else()
    set(target engine_${name})
    add_library(${target} STATIC ${ARG_SOURCES})
    set(visibility PUBLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)

  # What this layer may include: itself, what it declares, and what those may include.
  set(allowed ${name})
  foreach(layer IN LISTS ARG_LAYERS)
    if(layer STREQUAL "public")
      target_link_libraries(${target} PUBLIC audio_library_headers)
      list(APPEND allowed public)
      continue()
    endif()
    get_property(known GLOBAL PROPERTY ENGINE_LAYER_TARGET_${layer} SET)
    if(NOT known)
      message(FATAL_ERROR "engine_layer(${name}): layer '${layer}' is not declared (yet); declare the lower "
                          "layers first")
    endif()
    get_property(layer_target GLOBAL PROPERTY ENGINE_LAYER_TARGET_${layer})
    get_property(layer_allowed GLOBAL PROPERTY ENGINE_LAYER_ALLOWED_${layer})
    target_link_libraries(${target} ${visibility} ${layer_target})
    list(APPEND allowed ${layer_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  list(SORT allowed)
  target_link_libraries(${target} ${visibility} ${ARG_LINKS})

  engine_listed_sources(${ARG_SOURCES})
  set_property(GLOBAL PROPERTY ENGINE_LAYER_TARGET_${name} ${target})
  set_property(GLOBAL PROPERTY ENGINE_LAYER_ALLOWED_${name} ${allowed})
  set_property(GLOBAL PROPERTY ENGINE_LAYER_FOLDERS_${name} ${ARG_FOLDERS})
  set_property(GLOBAL APPEND PROPERTY ENGINE_LAYERS ${name})
  foreach(folder IN LISTS ARG_FOLDERS)
    set_property(GLOBAL APPEND PROPERTY ENGINE_LAYER_FOLDER_MAP "${folder}=${name}")
  endforeach()

  # The check is written once every layer is known: at the end of the folder that declares them.
  get_property(deferred GLOBAL PROPERTY ENGINE_LAYER_CHECKS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY ENGINE_LAYER_CHECKS_DEFERRED TRUE)
    cmake_language(DEFER CALL _engine_layer_checks)
  endif()
endfunction()

# Records sources (relative to engine/ or absolute) as built by some engine target.
function(engine_listed_sources)
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR}/engine)
    set_property(GLOBAL APPEND PROPERTY ENGINE_LISTED_SOURCES ${source})
  endforeach()
endfunction()

function(_engine_layer_checks)
  # A source file that no target lists would only show as a missing symbol much later.
  get_property(listed GLOBAL PROPERTY ENGINE_LISTED_SOURCES)
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
  foreach(source IN LISTS all_sources)
    if(NOT source IN_LIST listed)
      file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
      message(FATAL_ERROR "${shown} is in no engine target: list it in its layer's SOURCES in "
                          "engine/CMakeLists.txt")
    endif()
  endforeach()


  get_property(layers GLOBAL PROPERTY ENGINE_LAYERS)
  get_property(folder_map GLOBAL PROPERTY ENGINE_LAYER_FOLDER_MAP)
  list(APPEND folder_map "include=public")
  set(engine_dir ${CMAKE_SOURCE_DIR}/engine)
  add_custom_target(check_engine_layers)
  foreach(name IN LISTS layers)
    get_property(target GLOBAL PROPERTY ENGINE_LAYER_TARGET_${name})
    get_property(allowed GLOBAL PROPERTY ENGINE_LAYER_ALLOWED_${name})
    get_property(folders GLOBAL PROPERTY ENGINE_LAYER_FOLDERS_${name})
    set(files)
    foreach(folder IN LISTS folders)
      file(GLOB folder_files CONFIGURE_DEPENDS ${engine_dir}/${folder}/*.h ${engine_dir}/${folder}/*.cpp)
      list(APPEND files ${folder_files})
    endforeach()
    list(SORT files)
    set(config ${CMAKE_BINARY_DIR}/layer_checks/${name}.cmake)
    set(stamp ${CMAKE_BINARY_DIR}/layer_checks/${name}.stamp)
    file(CONFIGURE OUTPUT ${config} CONTENT [[
set(LAYER "@name@")
set(ALLOWED "@allowed@")
set(FOLDER_MAP "@folder_map@")
set(FILES "@files@")
set(EXCEPTIONS "@ENGINE_LAYER_EXCEPTIONS@")
set(SOURCE_DIR "@CMAKE_SOURCE_DIR@")
set(STAMP "@stamp@")
]] @ONLY)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -P ${ENGINE_LAYER_CHECK_SCRIPT}
      DEPENDS ${files} ${config} ${ENGINE_LAYER_CHECK_SCRIPT}
      COMMENT "Checking the includes of the engine layer '${name}'"
      VERBATIM)
    add_custom_target(check_layer_${name} DEPENDS ${stamp})
    add_dependencies(${target} check_layer_${name})
    add_dependencies(check_engine_layers check_layer_${name})
  endforeach()
endfunction()
