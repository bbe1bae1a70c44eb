# vara_include_folder(TARGET FOLDER)
# Gives TARGET an include folder of its own in the build tree that holds only FOLDER (a folder of
# the source tree, e.g. platform/framework), under the folder's name. Sources include
# "framework/app.h" as ever, but only targets that link the library find it: an include across the
# layers that the libraries do not link fails to build.
function(vara_include_folder target folder)
    get_filename_component(name ${folder} NAME)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
