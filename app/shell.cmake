# quenmar_shell: the shell widgets (tray icon, pop-up window, main-window base), the conf.ini settings file and
# the browser-host port they and the main window talk to.
add_library(quenmar_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser_port.h
  ${CMAKE_CURRENT_LIST_DIR}/conf_ini.cpp ${CMAKE_CURRENT_LIST_DIR}/conf_ini.h
  ${CMAKE_CURRENT_LIST_DIR}/pop_widget.cpp ${CMAKE_CURRENT_LIST_DIR}/pop_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/ps_main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/shell_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/system_tray.cpp ${CMAKE_CURRENT_LIST_DIR}/system_tray.h
)
target_link_libraries(quenmar_shell PUBLIC quenmar_core Qt5::Widgets)
