// One running process per profile on Windows. The holder owns the first instance of a named pipe
// whose name comes from the profile folder; the pipe goes with the process, however it ends. A
// later launch finds the name taken, connects, writes its Launch as one message and ends once the
// holder has answered with one byte. The holder waits for a connection with an overlapped
// ConnectNamedPipe whose event is what the event loop watches. Here UniqueFd owns a kernel handle.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/profile_lock.h"

namespace fw {

namespace {

constexpr DWORD PIPE_BUFFER = 64 * 1024;
// How long the holder waits for a connected launch to send.
constexpr DWORD SEND_PATIENCE_MS = 1000;

HANDLE handle_of(const UniqueFd& owned) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(owned.get()));
}

// Kernel handles carry 32 significant bits, so an int holds them.
int as_int(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

std::string narrow_name(const std::wstring& name) {
    return std::string(name.begin(), name.end());  // the name is ASCII
}

std::string system_text(DWORD code) { return "system error " + std::to_string(code); }

// The pipe's name: the profile folder's path, case folded, hashed (FNV-1a), so that two spellings
// of one folder meet.
std::wstring pipe_name(const std::filesystem::path& dir) {
    std::wstring path = std::filesystem::absolute(dir).lexically_normal().wstring();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    CharUpperBuffW(path.data(), DWORD(path.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : path) {
        hash ^= std::uint64_t(c);
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 15];
    hex[16] = L'\0';
    return std::wstring(L"\\\\.\\pipe\\vara-profile-") + hex;
}

// The overlapped connect in progress of this process's one holder, and whether a launch connected
// before the wait began.
OVERLAPPED g_connect{};
bool g_connected_at_once = false;

// Starts waiting for the next launch; the event is set when one has connected, or when the connect
// failed (a launch that left before it was taken), so that the next wait begins.
void await_connection(HANDLE pipe) {
    ResetEvent(g_connect.hEvent);
    g_connected_at_once = false;
    if (ConnectNamedPipe(pipe, &g_connect)) {
        SetEvent(g_connect.hEvent);
        return;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) return;
    g_connected_at_once = code == ERROR_PIPE_CONNECTED;
    SetEvent(g_connect.hEvent);
}

// One overlapped transfer that ends within `patience_ms`; the bytes moved, or none.
std::optional<DWORD> transfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD patience_ms) {
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io.hEvent) return std::nullopt;
    const BOOL done = write ? WriteFile(pipe, data, size, nullptr, &io)
                            : ReadFile(pipe, data, size, nullptr, &io);
    std::optional<DWORD> moved;
    if (done || GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(io.hEvent, patience_ms) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            WaitForSingleObject(io.hEvent, INFINITE);
        }
        DWORD bytes = 0;
        if (GetOverlappedResult(pipe, &io, &bytes, FALSE)) moved = bytes;
    }
    CloseHandle(io.hEvent);
    return moved;
}

// The launch as one message: each argument, then the activation token, each ended by a NUL.
std::string encode(const Launch& launch) {
    std::string out;
    for (const std::string& argument : launch.arguments) out += argument + '\0';
    out += launch.activation_token + '\0';
    return out;
}

std::optional<Launch> decode(const std::string& message) {
    if (message.empty() || message.back() != '\0') return std::nullopt;
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < message.size();) {
        const std::size_t end = message.find('\0', at);
        fields.push_back(message.substr(at, end - at));
        at = end + 1;
    }
    Launch launch;
    launch.activation_token = fields.back();
    fields.pop_back();
    launch.arguments = std::move(fields);
    return launch;
}

// The user a process runs as; empty when it cannot be read.
std::vector<std::uint8_t> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> info(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
    CloseHandle(token);
    if (!read) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// Whether the pipe's server runs as this process's user: another user may have made a pipe of the
// name first, and a launch's link (a sign-in's callback) is not for it.
bool server_is_own_user(HANDLE pipe) {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
    if (!process) return false;
    const std::vector<std::uint8_t> theirs = process_user(process);
    CloseHandle(process);
    const std::vector<std::uint8_t> ours = process_user(GetCurrentProcess());
    if (ours.empty() || theirs != ours) return false;
    // The launch that the user started may let the running one come forward.
    AllowSetForegroundWindow(server);
    return true;
}

// Hands `launch` to the holder of `name` and waits for its answer.
Result<void> hand_over(const std::wstring& name, std::chrono::milliseconds patience,
                       const Launch& launch) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (pipe == INVALID_HANDLE_VALUE) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        const DWORD code = GetLastError();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (code != ERROR_PIPE_BUSY || left.count() <= 0)
            return error("the running instance does not answer: " + system_text(code));
        // Every instance is busy with another launch: wait until one is free.
        WaitNamedPipeW(name.c_str(), DWORD(left.count()));
    }
    if (!server_is_own_user(pipe)) {
        CloseHandle(pipe);
        return error("the profile's pipe " + narrow_name(name) + " belongs to another user");
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::string message = encode(launch);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        return DWORD(ms > 0 ? ms : 0);
    };
    char answer = 0;
    const bool answered =
        transfer(pipe, true, message.data(), DWORD(message.size()), left()) == message.size() &&
        transfer(pipe, false, &answer, 1, left()) == 1u;
    CloseHandle(pipe);
    if (!answered) return error("the running instance does not answer");
    return ok();
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(m_fd)));
    m_fd = fd;
}

Result<ProfileClaim> ProfileClaim::claim(const std::filesystem::path& dir,
                                         std::chrono::milliseconds patience, const Launch& launch) {
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);
    if (failed) return error("cannot make " + dir.string() + ": " + failed.message());
    const std::wstring name = pipe_name(dir);
    // A pipe's default security lets other users only read, and a launch writes: only this user's
    // launches hand over, and only from this machine.
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        PIPE_BUFFER, PIPE_BUFFER, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_PIPE_BUSY)
            return error("cannot claim the profile " + dir.string() + ": " + system_text(code));
        FW_TRY(hand_over(name, patience, launch));
        return ProfileClaim{};
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        CloseHandle(pipe);
        return error("cannot claim the profile: " + system_text(GetLastError()));
    }
    g_connect = OVERLAPPED{};
    g_connect.hEvent = event;
    await_connection(pipe);
    ProfileClaim claim;
    claim.lock.emplace(ProfileLock(UniqueFd(as_int(pipe)), UniqueFd(as_int(event))));
    return claim;
}

void ProfileLock::answer_launches(const std::function<void(const Launch&)>& on_launch) {
    HANDLE pipe = handle_of(m_lock);
    if (WaitForSingleObject(handle_of(m_socket), 0) != WAIT_OBJECT_0) return;
    DWORD unused = 0;
    if (g_connected_at_once || GetOverlappedResult(pipe, &g_connect, &unused, FALSE)) {
        std::string message(PIPE_BUFFER, '\0');
        const std::optional<DWORD> got =
            transfer(pipe, false, message.data(), DWORD(message.size()), SEND_PATIENCE_MS);
        if (got) {
            message.resize(*got);
            if (const std::optional<Launch> launch = decode(message)) {
                on_launch(*launch);
                char answer = 1;
                // Disconnecting drops what the launch has not read: wait until it has closed.
                if (transfer(pipe, true, &answer, 1, SEND_PATIENCE_MS))
                    (void)transfer(pipe, false, &answer, 1, SEND_PATIENCE_MS);
            }
        }
    }
    DisconnectNamedPipe(pipe);
    await_connection(pipe);
}

}  // namespace fw
