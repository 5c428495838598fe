# Runs qmllint over the QML module (the quintaris_ui_qmllint target) and fails with a readable
# message when it reports anything. Usage: cmake -DBUILD_DIR=<build dir> -P cmake/qml_lint.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target quintaris_ui_qmllint
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE status)
string(REGEX MATCHALL "(Warning|Error): [^\n]*" findings "${output}")
# Debian's Qt5Compat.GraphicalEffects lacks the types file of its private part. The linter says so
# where a file of the module imports it first; no line of ours can answer it.
set(known_gaps
  "Warning: [^ ]+: Warnings occurred while importing module \"Qt5Compat.GraphicalEffects\":"
  "Warning: QML types file does not exist: [^ ]*/Qt5Compat/GraphicalEffects/private/plugins.qmltypes")
list(LENGTH findings found)
foreach(gap ${known_gaps})
  list(FILTER findings EXCLUDE REGEX "^${gap}$")
endforeach()
list(LENGTH findings count)
# The linter's failing status is answered only when the known gaps were what it reported.
if(findings OR (NOT status EQUAL 0 AND count EQUAL found))
  message("${output}")
  message(FATAL_ERROR
    "QML lint failed with ${count} finding(s), listed above as FILE:LINE:COLUMN.\n"
    "Fix each one (a typed property, a required property in a delegate, a qualified id); see "
    "\"QML lint\" in docs/development.md for the kinds that Qt 6.4 cannot express and how to mark them.\n"
    "Re-run with: cmake --build ${BUILD_DIR} --target quintaris_ui_qmllint")
endif()
