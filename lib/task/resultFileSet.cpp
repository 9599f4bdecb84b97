/*
 * Tracks the result files a run writes into its output folder, so that files from an earlier run
 * are deleted up front and those of this run are deleted again unless the run calls keep. claim
 * checks and locks the folder, records it with the names namesOf gives, and deletes any of them
 * already present. keep forgets folder and names and releases the lock, so the destructor then
 * removes nothing.
 */
#include "resultFileSet.h"

#include <cerrno>
#include <cstring>

#include "platform/platformDir.h"
#include "utility.h"

namespace tulim {

namespace {

// The run would only fail at its first file, after the earlier results are gone, and with the
// name of that file instead of the folder's.
void outputDirCheck(const std::string& dir) {
  const dirWriteAccess access = dirWriteAccessOf(dir);
  if (access == DIR_UNREACHABLE)
    errorThrowf("Error: outputDir = %s cannot be used: %s (line %d of %s)", dir.c_str(), strerror(errno),
                TULIM_HERE);
  if (access == DIR_NOT_A_DIR)
    errorThrowf("Error: outputDir = %s is not a folder (line %d of %s)", dir.c_str(), TULIM_HERE);
  if (access == DIR_NOT_WRITABLE)
    errorThrowf("Error: outputDir = %s is not writable: %s (line %d of %s)", dir.c_str(), strerror(errno),
                TULIM_HERE);
}

}  // namespace

resultFileSet::~resultFileSet() { namesRemove(m_names, false); }

strVec resultFileSet::namesOf(const recogParam& param) {
  // An empty outputXmlFile falls back to output.xml, so there are at least three names;
  // confusingPath.txt is added only for assess with a sylFile.
  strVec names = {param.outputXmlFile.empty() ? "output.xml" : param.outputXmlFile, "score.txt", "recogResult.txt"};
  if (param.function == "assess" && !param.sylFile.empty()) names.push_back("confusingPath.txt");
  return names;
}

void resultFileSet::claim(const recogParam& param) {
  // Any earlier claim is dropped without deleting its files, so a claim with an empty outputDir
  // holds no lock and removes nothing.
  keep();
  if (param.outputDir.empty()) return;
  outputDirCheck(param.outputDir);
  // The lock is taken before any deletion, so a failed lock leaves the folder's files untouched.
  if (!m_lock.acquire(param.outputDir))
    errorThrowf("Error: cannot lock outputDir = %s with %s: %s (line %d of %s)", param.outputDir.c_str(),
                m_lock.lockFileName().c_str(), strerror(errno), TULIM_HERE);
  // m_dir is set only once check and lock succeed; if either throws, m_dir stays empty and the
  // destructor deletes nothing.
  m_dir = param.outputDir;
  m_names = namesOf(param);
  namesRemove(m_names, true);
}

void resultFileSet::remove(const strVec& names) const { namesRemove(names, true); }

void resultFileSet::runStart(const recogParam& param) {
  // An unclaimed set does nothing; a claimed one takes the names again because param may name
  // other files.
  if (m_dir.empty()) return;
  m_names = namesOf(param);
  namesRemove(m_names, true);
}

void resultFileSet::keep() {
  m_names.clear();
  m_dir.clear();
  m_lock.release();
}

void resultFileSet::namesRemove(const strVec& names, bool fatal) const {
  if (m_dir.empty()) return;
  for (const std::string& name : names) {
    const std::string path = m_dir + "/" + name;
    // Failures throw only when fatal is true; the destructor passes false and goes on past them.
    if (!fileRemoveIfPresent(path.c_str()) && fatal)
      errorThrowf("Error: cannot remove the earlier result file %s: %s (line %d of %s)", path.c_str(),
                  strerror(errno), TULIM_HERE);
  }
}

}  // namespace tulim
