# The Qt program, one static library per layer; each layer links only the
# layers below it (common <- views, settings <- pages <- app). Every include
# names its folder from the source root; tools/check_layers.sh (a test) keeps
# the includes pointing downward.

set(TARNIVOX_QT Qt6::Core Qt6::Gui Qt6::Widgets Qt6::OpenGL Qt6::OpenGLWidgets Qt6::Svg)

function(tarnivox_layer target folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/app/main.cpp)
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

tarnivox_layer(tarnivox_common common quenmo_kernel ${TARNIVOX_QT})
tarnivox_layer(tarnivox_views views tarnivox_common)
tarnivox_layer(tarnivox_settings settings tarnivox_common)
tarnivox_layer(tarnivox_pages pages tarnivox_views tarnivox_settings)
tarnivox_layer(tarnivox_gui app tarnivox_pages)

file(GLOB ICON_FILES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/*.svg ${PROJECT_SOURCE_DIR}/resources/*.png)
qt_add_resources(tarnivox_gui "icons" PREFIX "/icons" BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${ICON_FILES})

add_executable(tarnivox ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(tarnivox PRIVATE tarnivox_gui)

# Cut-chart libraries are looked up beside the program.
add_custom_command(TARGET tarnivox POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/cutcharts $<TARGET_FILE_DIR:tarnivox>/cutcharts)
