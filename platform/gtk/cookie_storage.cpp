#include "cookie_storage.h"

#include <glib/gstdio.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace fw::gtk {

namespace {

// Whether SQLite finds the file damaged: not a database, or one whose pages do not hold together
// (cut short, overwritten). A file it cannot open or read for any other reason (missing, read-only,
// busy) is not called damaged. Opening it for writing lets SQLite finish or roll back what a
// leftover journal holds, as the engine would.
bool is_damaged_database(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    int status = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool damaged = status == SQLITE_CORRUPT || status == SQLITE_NOTADB;
    sqlite3_stmt* check = nullptr;
    if (status == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK) {
        status = sqlite3_step(check);
        const auto* result = status == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
        damaged = result ? std::string(reinterpret_cast<const char*>(result)) != "ok"
                         : status == SQLITE_CORRUPT || status == SQLITE_NOTADB;
    } else if (status == SQLITE_OK) {
        const int code = sqlite3_errcode(db);
        damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    sqlite3_finalize(check);
    sqlite3_close(db);
    return damaged;
}

}  // namespace

void keep_cookies(WebKitWebsiteDataManager* data_manager, const std::filesystem::path& data_dir) {
    // Cookies hold sign-in sessions: the folder is the user's alone when we make it.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    const std::filesystem::path file = data_dir / "cookies.sqlite";
    // The engine keeps a damaged file as it is and then keeps no cookie at all, run after run.
    // Moved aside, it gives way to a new store: the user signs in once more and stays signed in.
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && is_damaged_database(file)) {
        std::filesystem::path aside = file;
        aside += ".damaged";
        for (const char* leftover : {"-journal", "-wal", "-shm"}) {
            std::filesystem::path companion = file;
            companion += leftover;
            std::filesystem::remove(companion, ec);
        }
        std::filesystem::rename(file, aside, ec);
        if (!ec)
            std::fprintf(
                stderr,
                "vara: the cookie store %s was damaged and is kept as %s; a new one begins\n",
                file.c_str(), aside.c_str());
    }
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager), file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace fw::gtk
