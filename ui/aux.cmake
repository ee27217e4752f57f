# The schematic and About window, the pictures the program draws, and the
# settings store. Included from ui/CMakeLists.txt.
add_library(velkor_ui_aux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Form3.cpp ${CMAKE_CURRENT_LIST_DIR}/Form3.h
  ${CMAKE_CURRENT_LIST_DIR}/Pictures.cpp ${CMAKE_CURRENT_LIST_DIR}/Pictures.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp ${CMAKE_CURRENT_LIST_DIR}/Settings.h
  ${CMAKE_CURRENT_LIST_DIR}/Desktop.cpp ${CMAKE_CURRENT_LIST_DIR}/Desktop.h)
target_link_libraries(velkor_ui_aux PUBLIC velkor_core Qt6::Widgets)
