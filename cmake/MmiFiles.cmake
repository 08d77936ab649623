# mmi_add_files(<owner> [RESX ...] [IMAGES ...] [SOUNDS ...])
# Language files, images and sounds of one deliverable of the MMI (a
# plug-in or the probe) join <build>/mmi (Resources, ImagesVGA2, Sounds),
# which scripts/install-mmi copies; the target <owner> depends on them. A
# file belongs to one deliverable: one listed by two, or one of the shared
# config/MMI, stops the configuration.
include_guard(GLOBAL)

function(mmi_add_files name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "RESX;IMAGES;SOUNDS")
  set(outputs)
  foreach(kind RESX IMAGES SOUNDS)
    if(kind STREQUAL "RESX")
      set(folder Resources)
    elseif(kind STREQUAL "IMAGES")
      set(folder ImagesVGA2)
    else()
      set(folder Sounds)
    endif()
    foreach(file ${ARG_${kind}})
      get_filename_component(absolute ${file} ABSOLUTE)
      get_filename_component(leaf ${file} NAME)
      # One copy rule per file of the tree: a file more than one module
      # uses is a shared one in config/MMI, which the tree itself copies.
      if(EXISTS ${CMAKE_SOURCE_DIR}/config/MMI/${folder}/${leaf})
        message(FATAL_ERROR "${name}: ${leaf} is a shared file of config/MMI/${folder}")
      endif()
      get_property(owner GLOBAL PROPERTY MMI_FILE_OWNER_${folder}/${leaf})
      if(owner)
        message(FATAL_ERROR "${name}: ${leaf} is installed by ${owner} already: move it to config/MMI/${folder}")
      endif()
      set_property(GLOBAL PROPERTY MMI_FILE_OWNER_${folder}/${leaf} ${name})
      set(out ${CMAKE_BINARY_DIR}/mmi/${folder}/${leaf})
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy ${absolute} ${out}
        DEPENDS ${absolute} mmi_tree
        VERBATIM)
      list(APPEND outputs ${out})
    endforeach()
  endforeach()
  if(outputs)
    add_custom_target(${name}_mmi_files ALL DEPENDS ${outputs})
    add_dependencies(${name} ${name}_mmi_files)
  endif()
endfunction()
