# vm_fixture_schemas(TARGET SCHEMA_XML OUT_DIR_VAR): compiles a test binary's fixture GSettings schemas (the
# folder `schemas` beside its CMakeLists) into the build tree before the binary is built, and names that
# folder in OUT_DIR_VAR for the tests' GSETTINGS_SCHEMA_DIR.
function(vm_fixture_schemas target xml out)
  pkg_get_variable(compile gio-2.0 glib_compile_schemas)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/schemas)
  add_custom_command(OUTPUT ${dir}/gschemas.compiled
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${compile} --strict --targetdir=${dir} ${CMAKE_CURRENT_SOURCE_DIR}/schemas
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/schemas/${xml})
  add_custom_target(${target}_schemas DEPENDS ${dir}/gschemas.compiled)
  add_dependencies(${target} ${target}_schemas)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
