#include "utf8_console.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace qvr {

namespace {

HANDLE consoleOf(std::FILE* stream) {
    const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

// Holds back an incomplete UTF-8 sequence at the end of `text` for the next write.
std::size_t completePrefix(std::string_view text) {
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) != 0x80) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > back) end = text.size() - back;
            break;
        }
    }
    return end;
}

void writeWide(HANDLE console, std::string_view text) {
    if (text.empty()) return;
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// The buffer behind std::cout or std::cerr when the stream is a console.
class ConsoleBuf final : public std::streambuf {
  public:
    explicit ConsoleBuf(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type ch) override {
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        pending_.push_back(static_cast<char>(ch));
        if (ch == '\n') sync();  // a whole line shows at once, as with the other writes
        return ch;
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        pending_.append(data, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos) sync();
        return count;
    }
    int sync() override {
        const std::size_t end = completePrefix(pending_);
        writeWide(console_, std::string_view(pending_).substr(0, end));
        pending_.erase(0, end);
        return 0;
    }

  private:
    HANDLE console_;
    std::string pending_;
};

// The buffer behind std::cin when it is a console: reading narrow text from a console in
// code page 65001 loses every character outside ASCII on older systems.
class ConsoleInBuf final : public std::streambuf {
  public:
    explicit ConsoleInBuf(HANDLE console) : console_(console) {}

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        wchar_t wide[1024];
        DWORD read = 0;
        if (!ReadConsoleW(console_, wide, 1024, &read, nullptr) || read == 0)
            return traits_type::eof();
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(read), nullptr, 0,
                                             nullptr, nullptr);
        text_.assign(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(read), text_.data(), size, nullptr,
                            nullptr);
        // Lines end in a line feed, as on Linux.
        std::erase(text_, '\r');
        if (text_.empty()) return underflow();
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        return traits_type::to_int_type(*gptr());
    }

  private:
    HANDLE console_;
    std::string text_;
};

std::mutex& consoleLock() {
    static std::mutex m;
    return m;
}

}  // namespace

void UseUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Never freed: the streams are flushed after every static object has gone.
    if (HANDLE out = consoleOf(stdout)) {
        std::cout.flush();
        std::cout.rdbuf(new ConsoleBuf(out));
    }
    if (HANDLE err = consoleOf(stderr)) {
        std::cerr.rdbuf(new ConsoleBuf(err));
        std::cerr.setf(std::ios::unitbuf);
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode))
        std::cin.rdbuf(new ConsoleInBuf(in));
}

void WriteUtf8(std::FILE* stream, std::string_view text) {
    if (HANDLE console = consoleOf(stream)) {
        std::lock_guard lock(consoleLock());
        std::fflush(stream);
        writeWide(console, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace qvr

#else

namespace qvr {

void UseUtf8Console() {}

void WriteUtf8(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace qvr

#endif
