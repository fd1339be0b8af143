// SPDX-License-Identifier: Apache-2.0
// The version resources of kv_client.exe and agent_sim.exe, read with the
// calls that Explorer's Properties > Details and inventory tools use: the
// project's version as text and as the numbers Windows compares, the
// project as the company, and what the program is.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent_side/wide_text.h"

namespace {

// Holds a program's whole version-information block, read once at construction. An empty block
// means the program has none or it could not be read, and every query then returns null.
class VersionResource {
 public:
  explicit VersionResource(const std::string& program) {
    std::wstring path = wideFromUtf8(program);
    // A size of zero means there is no version resource or the file could not be read, and the
    // block stays empty.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0) return;
    block_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block_.data())) block_.clear();
  }

  bool present() const { return !block_.empty(); }

  const VS_FIXEDFILEINFO* fixed() const {
    // The root path names the fixed, language-neutral part that holds the numeric versions and the
    // file type.
    return static_cast<const VS_FIXEDFILEINFO*>(query(L"\\"));
  }

  // A value of the string table named by the resource's first translation;
  // empty when there is none.
  std::string text(const char* name) const {
    // Translation holds pairs of language and code page. The first pair, printed as two four-digit
    // hex numbers back to back, names the string table to read from.
    const auto* translation = static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation"));
    if (translation == nullptr) return "";
    wchar_t key[96];
    // swprintf counts in wide characters, so the limit passed is the element count of key, not its
    // byte size.
    std::swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                  wideFromUtf8(name).c_str());
    const auto* value = static_cast<const wchar_t*>(query(key));
    return value == nullptr ? "" : utf8FromWide(value);
  }

 private:
  const void* query(const wchar_t* path) const {
    void* value = nullptr;
    UINT length = 0;
    // A zero length counts as absent too, so a value that is present but empty comes back as null
    // and text gives an empty string.
    if (block_.empty() || !VerQueryValueW(block_.data(), path, &value, &length) || length == 0) return nullptr;
    return value;
  }

  std::vector<BYTE> block_;
};

TEST(VersionResourceTest, EachProgramNamesTheProjectsVersionCompanyAndWhatItIs) {
  struct Program {
    const char* path;
    const char* file;
    const char* description;
  };
  const Program programs[] = {
      {KV_CLIENT_PATH, "kv_client.exe", "Korvane data provider for the host monitoring agent"},
      {AGENT_SIM_PATH, "agent_sim.exe", "Host monitoring agent simulator for data providers"},
  };
  unsigned major = 0, minor = 0, patch = 0;
  // KV_VERSION must be three dotted numbers. A count of 3 shows that sscanf read all parts before
  // they are compared.
  ASSERT_EQ(std::sscanf(KV_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << KV_VERSION;
  for (const Program& program : programs) {
    VersionResource resource(program.path);
    ASSERT_TRUE(resource.present()) << program.path << " has no version resource";
    EXPECT_EQ(resource.text("FileVersion"), KV_VERSION) << program.file;
    EXPECT_EQ(resource.text("ProductVersion"), KV_VERSION) << program.file;
    EXPECT_EQ(resource.text("CompanyName"), "The kv_client project") << program.file;
    EXPECT_EQ(resource.text("ProductName"), "kv_client") << program.file;
    EXPECT_EQ(resource.text("FileDescription"), program.description) << program.file;
    EXPECT_EQ(resource.text("OriginalFilename"), program.file) << program.file;
    const VS_FIXEDFILEINFO* fixed = resource.fixed();
    ASSERT_NE(fixed, nullptr) << program.file;
    // This is the signature value that Windows defines for a fixed version block. Any other value
    // means fixed does not point at such a block.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << program.file;
    // Windows packs major and minor into the high DWORD and patch and a fourth number into the low
    // one, 16 bits each. Version 1.2.3 gives 0x00010002 and 0x00030000, with the fourth number 0.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor) << program.file;
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16) << program.file;
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS) << program.file;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP)) << program.file;
  }
}

}  // namespace
