# Recreates an empty home with its XDG folders for each test: -DROOT=dir -DNAMES=a,b,c
file(REMOVE_RECURSE ${ROOT})
string(REPLACE "," ";" names "${NAMES}")
foreach(name ${names})
    foreach(sub data config cache tmp runtime)
        file(MAKE_DIRECTORY ${ROOT}/${name}/${sub})
    endforeach()
    file(CHMOD ${ROOT}/${name}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
