# The WebView2 SDK and the Windows build of libsodium, fetched from NuGet by name and pinned version
# into the build folder with the .NET SDK's ordinary client. A maker without it (or offline) may point
# VARA_NUGET_PACKAGES at a folder that holds the two packages as NuGet lays them out.
# Sets VARA_ENGINE_SDK (ON when both are there), WEBVIEW2_INCLUDE, WEBVIEW2_LOADER, SODIUM_DLL.
set(WEBVIEW2_VERSION 1.0.3719.77)
set(SODIUM_VERSION 1.0.22)
set(VARA_NUGET_PACKAGES "" CACHE PATH "a folder with the NuGet packages of the Windows program")

set(packages ${VARA_NUGET_PACKAGES})
if(NOT packages)
    set(packages ${CMAKE_BINARY_DIR}/nuget)
    find_program(DOTNET dotnet)
    if(DOTNET AND NOT EXISTS ${packages}/.restored-${WEBVIEW2_VERSION}-${SODIUM_VERSION})
        set(project_dir ${CMAKE_BINARY_DIR}/nuget-restore)
        file(MAKE_DIRECTORY ${project_dir})
        file(WRITE ${project_dir}/packages.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${WEBVIEW2_VERSION}]\" />
    <PackageDownload Include=\"libsodium\" Version=\"[${SODIUM_VERSION}]\" />
  </ItemGroup>
</Project>
")
        execute_process(
            COMMAND ${DOTNET} restore packages.csproj --packages ${packages}
            WORKING_DIRECTORY ${project_dir}
            RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
        if(restored EQUAL 0)
            file(TOUCH ${packages}/.restored-${WEBVIEW2_VERSION}-${SODIUM_VERSION})
        else()
            message(STATUS "NuGet restore failed:\n${restore_output}")
        endif()
    endif()
endif()

set(webview2_root ${packages}/microsoft.web.webview2/${WEBVIEW2_VERSION}/build/native)
set(WEBVIEW2_INCLUDE ${webview2_root}/include)
set(WEBVIEW2_LOADER ${webview2_root}/x64/WebView2Loader.dll)
set(SODIUM_DLL ${packages}/libsodium/${SODIUM_VERSION}/runtimes/win-x64/native/libsodium.dll)
if(EXISTS ${WEBVIEW2_INCLUDE}/WebView2.h AND EXISTS ${WEBVIEW2_LOADER} AND EXISTS ${SODIUM_DLL})
    set(VARA_ENGINE_SDK ON)
else()
    set(VARA_ENGINE_SDK OFF)
    message(NOTICE "The Windows program needs the WebView2 SDK ${WEBVIEW2_VERSION} and libsodium ${SODIUM_VERSION} "
                   "from NuGet (dotnet restore, or -DVARA_NUGET_PACKAGES=folder): building the OS pieces only.")
endif()
