// Plain file operations for cache files: read a text file line by line,
// create and write a small text file, test for and delete a file. Every file
// is opened close-on-exec.
#ifndef KV_PLATFORM_TEXT_FILE_H
#define KV_PLATFORM_TEXT_FILE_H

namespace platform {

// A text file open for reading.
class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader() { close(); }
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // False when the file cannot be opened for reading.
  bool open(const char* path);
  // Reads one line, its line feed included, but at most `size` - 1
  // characters, and terminates it. False at the end of the file or on a
  // read error (atEnd() tells which).
  bool readLine(char* line, int size);
  // True when the end of the file was reached (and no read error happened).
  bool atEnd() const;
  void close();

 private:
  void* file_ = nullptr;
  char* buffer_ = nullptr;  // stdio's buffer for file_, freed after it closes
};

// True when `path` opens for reading.
bool fileExists(const char* path);
// Creates `path` (replacing any file of that name) holding exactly `text`;
// false when creating, writing or closing fails.
bool writeTextFile(const char* path, const char* text);
bool removeFile(const char* path);

}  // namespace platform

#endif  // KV_PLATFORM_TEXT_FILE_H
