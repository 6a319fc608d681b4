// Where Windows looks for the libraries the program and the drive layer import. By default it
// looks in the program's folder and the current folder before the system folder: a DLL planted in
// a folder others can write to would be loaded into an administrator's process.
#pragma once

namespace tindra::win32 {

// What restrictLibrarySearch could do on this version of Windows.
struct LibrarySearchRestriction {
    bool systemFolderOnly = false;      // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
    bool currentFolderRemoved = false;  // SetDllDirectoryW(L"")
};

// Restricts the search for every later load to the system folder, and takes the current folder
// out of it. Both calls are looked up at run time: they are missing from early versions, which
// then keep their own search order. Called at start, before any other library is loaded.
LibrarySearchRestriction restrictLibrarySearch();

}  // namespace tindra::win32
