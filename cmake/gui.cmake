# The Qt program: everything but main() goes into tarnivox_gui so that the GUI
# tests link the same widgets the program runs.

file(GLOB GUI_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h
    ${PROJECT_SOURCE_DIR}/views/*.cpp ${PROJECT_SOURCE_DIR}/views/*.h
    ${PROJECT_SOURCE_DIR}/settings/*.cpp ${PROJECT_SOURCE_DIR}/settings/*.h
    ${PROJECT_SOURCE_DIR}/pages/*.cpp ${PROJECT_SOURCE_DIR}/pages/*.h)
list(REMOVE_ITEM GUI_SOURCES ${PROJECT_SOURCE_DIR}/app/main.cpp)

add_library(tarnivox_gui STATIC ${GUI_SOURCES})
set_target_properties(tarnivox_gui PROPERTIES AUTOMOC ON)
target_include_directories(tarnivox_gui PUBLIC
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/views
    ${PROJECT_SOURCE_DIR}/settings ${PROJECT_SOURCE_DIR}/pages)
target_link_libraries(tarnivox_gui PUBLIC quenmo_kernel
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::OpenGL Qt6::OpenGLWidgets Qt6::Svg)

file(GLOB ICON_FILES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/*.svg ${PROJECT_SOURCE_DIR}/resources/*.png)
qt_add_resources(tarnivox_gui "icons" PREFIX "/icons" BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${ICON_FILES})

add_executable(tarnivox ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(tarnivox PRIVATE tarnivox_gui)

# Cut-chart libraries are looked up beside the program.
add_custom_command(TARGET tarnivox POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/cutcharts $<TARGET_FILE_DIR:tarnivox>/cutcharts)
