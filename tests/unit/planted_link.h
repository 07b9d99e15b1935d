// A link that someone who may create files in the door's folder plants under one of the
// door's names. It leads to a file of the door's user outside the folder, or to a name there
// where nothing is yet; afterwards that file must be as it was, or still not be there.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

class PlantedLink {
 public:
  static constexpr const char* kTarget = "elsewhere/target";

  // In the current directory (a test's scratch folder).
  void Plant(const char* name, bool dangling) {
    mkdir("elsewhere", 0700);
    unlink(kTarget);
    dangling_ = dangling;
    if (!dangling) {
      std::ofstream(kTarget, std::ios::binary) << "precious\r\n";
      chmod(kTarget, 0600);
    }
    ASSERT_EQ(symlink(kTarget, name), 0);
  }

  void ExpectTargetUntouched() const {
    struct stat st {};
    if (dangling_) {
      EXPECT_NE(stat(kTarget, &st), 0) << "nothing was created where the link points";
      return;
    }
    std::ifstream in(kTarget, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\r\n");
    ASSERT_EQ(stat(kTarget, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "its mode was not changed";
  }

 private:
  bool dangling_ = false;
};
