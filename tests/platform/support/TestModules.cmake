# tarn_use_test_modules(TARGET): builds the test modules (support/CMakeLists.txt) before TARGET
# and tells it their paths.
function(tarn_use_test_modules target)
  add_dependencies(${target} tarn_test_module_0 tarn_test_module_1)
  target_compile_definitions(${target} PRIVATE
    TEST_MODULE_0_PATH="$<TARGET_FILE:tarn_test_module_0>"
    TEST_MODULE_1_PATH="$<TARGET_FILE:tarn_test_module_1>")
endfunction()
