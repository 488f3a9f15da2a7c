# A program's icon, drawn once as SVG (art/<name>.svg beside the calling
# CMakeLists.txt) and rendered to the sizes a desktop menu asks for. Those
# named by WINDOW_SIZES are built into `target` as :/icons/<name>-<size>.png
# for its windows; all of them and the SVG are installed into the hicolor
# theme as <name>.png and <name>.svg.
function(pipirun_add_icons target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "WINDOW_SIZES")
  set(svg ${CMAKE_CURRENT_SOURCE_DIR}/art/${name}.svg)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/icons)
  set(pngs)
  set(window_pngs)
  foreach(size 16 32 48)
    set(png ${folder}/${name}-${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg}
      VERBATIM)
    list(APPEND pngs ${png})
    if(size IN_LIST arg_WINDOW_SIZES)
      list(APPEND window_pngs ${png})
    endif()
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${name}.png)
  endforeach()
  qt_add_resources(${target} ${name}_window_icons PREFIX /icons BASE ${folder} FILES ${window_pngs})
  add_custom_target(${name}_icons ALL DEPENDS ${pngs})
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endfunction()
