# The update check: the HTTP request worker, the update check and its start-up sequence, the updater swap
# and the update dialog with its artwork.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/resources/update_dlg.qrc PROPERTIES AUTORCC_OPTIONS "--no-compress")
add_library(quenmar_update_check STATIC
  http_request_worker.cpp http_request_worker.h
  updater_swap.cpp updater_swap.h
  update_check.cpp update_check.h
  update_check_sequence.cpp update_check_sequence.h
  update_dlg.cpp update_dlg.h
  resources/update_dlg.qrc
)
target_link_libraries(quenmar_update_check PUBLIC quenmar_update quenmar_core Qt5::Network Qt5::Widgets)
