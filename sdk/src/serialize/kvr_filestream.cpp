#include "serialize/kvr_filestream.h"

#include "kvr_debug.h"
#include "kvr_string.h"

#include <climits>
#include <cstring>

namespace kvr {

namespace {

// The base paths are process-wide and constant-initialised: empty at load.
char s_outputPath[FileOutputStream::kPathCapacity] = {};
char s_inputPath[FileInputStream::kPathCapacity] = {};

void storePath(char* target, const char* path)
{
    const std::size_t length = path ? strnlen(path, FileOutputStream::kPathCapacity - 1) : 0;
    std::memcpy(target, path ? path : "", length);
    target[length] = 0;
}

// The base path followed directly by the name; no separator is put between them.
std::FILE* openFile(const char* basePath, const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    const std::size_t baseLength = std::strlen(basePath);
    const std::size_t nameLength = std::strlen(name);
    char stackPath[2 * FileOutputStream::kPathCapacity];
    char* fullPath = stackPath;
    if (baseLength + nameLength + 1 > sizeof(stackPath)) {
        const std::size_t needed = baseLength + nameLength + 1;
        if (needed > 0xFFFFFFFFu)
            return nullptr;
        fullPath = static_cast<char*>(MemoryManager::allocate(unsigned(needed), __FILE__, __LINE__, "FileStreamPath"));
        if (!fullPath)
            return nullptr;
    }
    std::memcpy(fullPath, basePath, baseLength);
    std::memcpy(fullPath + baseLength, name, nameLength + 1);
    std::FILE* file = std::fopen(fullPath, mode);
    if (fullPath != stackPath)
        MemoryManager::deallocate(fullPath);
    return file;
}

// The C runtime's positions are longs; one that a long cannot hold is refused.
bool seekFile(std::FILE* file, unsigned long position)
{
    if (position > static_cast<unsigned long>(LONG_MAX))
        return false;
    return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

unsigned long tellFile(std::FILE* file)
{
    const long position = std::ftell(file);
    return position < 0 ? 0 : static_cast<unsigned long>(position);
}

constexpr int kNotOpen = -1;

} // namespace

FileOutputStream::FileOutputStream(const char* name, const char* mode) { open(name, mode); }

FileOutputStream::~FileOutputStream()
{
    if (isOpen())
        close();
}

void FileOutputStream::open(const char* name, const char* mode)
{
    m_file = openFile(s_outputPath, name, mode);
    setOpen(m_file != nullptr);
}

unsigned long FileOutputStream::getCurrentSeekPosition()
{
    if (!isOpen()) {
        KVR_ERROR("FileOutputStream::getCurrentSeekPosition - file not open");
        return 0;
    }
    return tellFile(m_file);
}

int FileOutputStream::seek(unsigned long position)
{
    if (!isOpen()) {
        KVR_ERROR("FileOutputStream::seek - file not open");
        return kNotOpen;
    }
    return seekFile(m_file, position) ? 0 : kNotOpen;
}

void FileOutputStream::close()
{
    if (isOpen() && std::fclose(m_file) != 0)
        KVR_ERROR("FileOutputStream::close - Unable to close file");
    m_file = nullptr;
    setOpen(false);
}

int FileOutputStream::write(const unsigned char* data, unsigned int count)
{
    if (!isOpen()) {
        KVR_ERROR("FileOutputStream::write - file not open");
        markFailed();
        return kNotOpen;
    }
    const std::size_t written = std::fwrite(data, 1, count, m_file);
    if (written != count)
        markFailed();
    return static_cast<int>(written > INT_MAX ? INT_MAX : written);
}

void FileOutputStream::setPath(const char* path) { storePath(s_outputPath, path); }

const char* FileOutputStream::getPath() { return s_outputPath; }

FileInputStream::FileInputStream(const char* name, const char* mode) { open(name, mode); }

FileInputStream::~FileInputStream()
{
    if (isOpen())
        close();
}

void FileInputStream::open(const char* name, const char* mode)
{
    m_file = openFile(s_inputPath, name, mode);
    setOpen(m_file != nullptr);
}

unsigned long FileInputStream::getCurrentSeekPosition()
{
    if (!isOpen()) {
        KVR_ERROR("FileInputStream::getCurrentSeekPosition - file not open");
        return 0;
    }
    return tellFile(m_file);
}

int FileInputStream::seek(unsigned long position)
{
    if (!isOpen()) {
        KVR_ERROR("FileInputStream::seek - file not open");
        return kNotOpen;
    }
    return seekFile(m_file, position) ? 0 : kNotOpen;
}

void FileInputStream::close()
{
    if (isOpen() && std::fclose(m_file) != 0)
        KVR_ERROR("FileInputStream::close - Unable to close file");
    m_file = nullptr;
    setOpen(false);
}

int FileInputStream::read(unsigned char* data, unsigned int count)
{
    if (!isOpen()) {
        KVR_ERROR("FileInputStream::read - file not open");
        markFailed();
        return kNotOpen;
    }
    const std::size_t got = std::fread(data, 1, count, m_file);
    return static_cast<int>(got > INT_MAX ? INT_MAX : got);
}

unsigned long FileInputStream::getAvailable()
{
    if (!isOpen())
        return 0;
    const long here = std::ftell(m_file);
    if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return kUnknownAvailable;
    const long end = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    return end < here ? 0 : static_cast<unsigned long>(end - here);
}

void FileInputStream::setPath(const char* path) { storePath(s_inputPath, path); }

const char* FileInputStream::getPath() { return s_inputPath; }

} // namespace kvr
