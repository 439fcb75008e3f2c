#include "foundation/file/KorFile.h"

#include "platform/core/Crt.h"
#include "platform/core/Utf.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kUtf8CodePage = 65001;
constexpr char kCtrlZ = '\x1A';

fs::path ToFsPath(const std::wstring& path)
{
    return fs::path(kor::ToUtf8(path));
}

// Copies the bytes of from into to, which is truncated but stays the same file: a working
// copy keeps the owner-only access it was created with, and a target keeps its own.
bool CopyFileContents(const fs::path& from, const fs::path& to)
{
    std::ifstream in(from, std::ios_base::in | std::ios_base::binary);
    if (!in.is_open())
        return false;
    std::ofstream out(to, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    if (!out.is_open())
        return false;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            out.write(chunk.data(), got);
        if (!in || !out)
            break;
    }
    const bool readWhole = in.eof() && !in.bad();
    out.close();
    return readWhole && !out.fail();
}

// The output form of text-mode writing: each LF becomes CR LF.
std::string ToTextModeBytes(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

// The input form of text-mode reading: a Ctrl-Z byte ends the input and CR LF becomes LF.
std::string FromTextModeBytes(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const std::size_t end = bytes.find(kCtrlZ);
    const std::size_t size = end == std::string::npos ? bytes.size() : end;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;
        out += bytes[i];
    }
    return out;
}

} // namespace

bool MakeUniqueFileName(const std::wstring& nameTemplate, std::wstring& path)
{
    std::vector<wchar_t> buffer(nameTemplate.size() + 1, L'\0');
    if (wcscpy_s(buffer.data(), buffer.size(), nameTemplate.c_str()) != 0)
        return false;
    if (_wmktemp_s(buffer.data(), buffer.size()) != 0)
        return false;
    path = buffer.data();
    return true;
}

bool MakeTempFilePath(std::wstring& path)
{
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec)
        return false;
    const fs::path nameTemplate = folder / "korf-XXXXXX";
    return MakeUniqueFileName(kor::FromUtf8(nameTemplate.string()), path);
}

CKorFile::CKorFile()
    : m_nCodePage(kUtf8CodePage), m_pConverter(nullptr), m_bCommitPending(false), m_bTextMode(true)
{
}

CKorFile::~CKorFile()
{
    Close();
    delete m_pConverter;
}

bool CKorFile::Open(const wchar_t* path, std::ios_base::openmode mode)
{
    if (path == nullptr || *path == L'\0')
        return false;
    // One opening per object: a second one would lose track of the first working copy.
    if (m_stream.is_open())
        return false;

    auto* converter = new CKorCharConverter;
    converter->SetCodePage(m_nCodePage);
    delete m_pConverter;
    m_pConverter = converter;

    m_strPath.clear();
    m_bTextMode = (mode & std::ios_base::binary) == 0;

    bool opened = false;
    if ((mode & std::ios_base::trunc) != 0) {
        if (MakeTempFilePath(m_strTempPath)) {
            m_stream.open(ToFsPath(m_strTempPath), mode);
            opened = m_stream.is_open();
        }
    } else {
        opened = OpenWorkingCopy(path, mode);
    }

    if (!opened) {
        RemoveWorkingCopy();
        m_stream.open(ToFsPath(path), mode);
        if (!m_stream.is_open())
            return false;
    }
    m_strPath = path;
    return true;
}

bool CKorFile::OpenForRead(const wchar_t* path)
{
    if (path == nullptr)
        return false;
    std::error_code ec;
    if (!fs::exists(ToFsPath(path), ec) || ec)
        return false;
    return Open(path, std::ios_base::in);
}

bool CKorFile::OpenWorkingCopy(const std::wstring& target, std::ios_base::openmode mode)
{
    if (!MakeTempFilePath(m_strTempPath))
        return false;

    const fs::path targetPath = ToFsPath(target);
    std::error_code ec;
    const bool exists = fs::exists(targetPath, ec);
    if (ec) {
        RemoveWorkingCopy();
        return false;
    }
    if (exists) {
        if (!CopyFileContents(targetPath, ToFsPath(m_strTempPath))) {
            RemoveWorkingCopy();
            return false;
        }
    } else if ((mode & std::ios_base::in) != 0) {
        // Nothing to read: the working copy made for it goes again.
        RemoveWorkingCopy();
        return false;
    }
    // A write without reading to a missing target starts from the empty working copy.

    m_stream.open(ToFsPath(m_strTempPath), mode);
    if (!m_stream.is_open()) {
        RemoveWorkingCopy();
        return false;
    }
    return true;
}

std::size_t CKorFile::ReadAll(std::wstring& text)
{
    std::string bytes;
    if (m_stream.is_open()) {
        // Reads by chunks through the stream, which turns a read error (a folder, say) into
        // its own error state instead of an exception.
        std::vector<char> chunk(64 * 1024);
        while (m_stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || m_stream.gcount() > 0)
            bytes.append(chunk.data(), static_cast<std::size_t>(m_stream.gcount()));
    }
    if (m_bTextMode)
        bytes = FromTextModeBytes(bytes);
    text = m_pConverter != nullptr ? m_pConverter->ToWide(bytes) : std::wstring();
    return text.size();
}

void CKorFile::WriteString(const wchar_t* text)
{
    if (text == nullptr || *text == L'\0' || m_pConverter == nullptr)
        return;
    std::string bytes = m_pConverter->ToMultiByte(text);
    if (bytes.empty() || !m_stream.is_open())
        return;
    if (m_bTextMode)
        bytes = ToTextModeBytes(bytes);
    m_bCommitPending = true;
    m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CKorFile::Close()
{
    if (!m_stream.is_open())
        return;
    m_stream.close();

    bool keepWorkingCopy = false;
    if (m_bCommitPending) {
        m_bCommitPending = false;
        // A working copy that cannot be copied back holds the only copy of the written
        // text: it stays in the temporary folder rather than being deleted.
        if (!m_strTempPath.empty())
            keepWorkingCopy = !CopyFileContents(ToFsPath(m_strTempPath), ToFsPath(m_strPath));
    }
    if (!keepWorkingCopy)
        RemoveWorkingCopy();

    m_strPath.clear();
    m_strTempPath.clear();
    m_bCommitPending = false;
}

void CKorFile::RemoveWorkingCopy()
{
    if (m_strTempPath.empty())
        return;
    std::error_code ec;
    fs::remove(ToFsPath(m_strTempPath), ec);
    m_strTempPath.clear();
}
