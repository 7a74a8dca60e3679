// The files of a program in parts (a chained program): each part after the
// first written to a temporary file beside the program (files/temp.h, in
// the program's folder, which they share), under the output guard, and all
// of them given their names only once the whole program is written, so that
// no half-written part ever stands under its name. The single-file command
// and the batch both write their parts through one maker of a chain's
// output (PartsMaker), with hooks for what differs.
//
// The single-file command writes its parts behind the conversion: each part
// is made in memory and handed to a thread of the parts' own, which guards,
// writes and (where no file has the name yet) names it while the next part
// is converted, so that thousands of parts cost the conversion little more
// than one file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/files.h"
#include "files/temp.h"
#include "writer/chain.h"
#include "writer/output.h"

/// The thread that writes parts behind the conversion, and what it is given.
struct PartsBehind {
  std::mutex lock;
  std::condition_variable changed;  ///< a part handed over, one written, or the end
  std::deque<std::pair<std::string, std::string>> waiting;  ///< name and bytes, in order
  std::vector<std::string> spare;   ///< the bytes of parts written, for the next ones
  bool ending = false;              ///< no more parts come
  /// 0 while every part is well; -1 after a part was refused or could not be
  /// made; the errno of a write that failed.
  std::atomic<int> failure{0};
  std::thread thread;
  ~PartsBehind();  ///< ends and joins the thread
};

/// The parts of one program being written.
struct PartFiles {
  int folderFd = -1;   ///< the folder of the program and its parts; owned
  std::string folder;  ///< that folder as messages name it: "" or ending in "/"
  std::string program;  ///< the first part's file name, which the others' second lines name
  bool force = false;  ///< -f/--force: replace any regular file
  /// True when the file `id` is an input of the run, which no part replaces.
  bool (*isInput)(const void* context, FileId id) = nullptr;
  const void* inputs = nullptr;    ///< what isInput is given
  std::vector<FileTemp> temps;  ///< the parts opened, in order: each its temporary and name
  std::string failedName;          ///< after a refusal or failure: the part, as messages name it
  std::string failedReason;        ///< and why
  int writeErr = 0;  ///< after PartsFinish: the errno of a part's failed write, its bytes kept
  std::string current;      ///< the part being made in memory, when written behind
  std::string currentName;  ///< its name; empty when there is none
  /// The thread writing behind, once there is one. Last, so that it ends
  /// before the fields it uses.
  std::unique_ptr<PartsBehind> behind;
};

/// Takes `folderFd` (an open folder, owned from now on) for the parts,
/// named `folder` in messages ("" or ending in "/"); any parts left from
/// before are forgotten, not removed.
void PartsBegin(PartFiles& files, int folderFd, std::string folder);

/// The folder part of the path `program` as typed: "" or up to its last "/".
std::string PartsFolderOf(std::string_view program);

/// Opens the part `name` (a file name) for writing: the output guard on the
/// name (never an input, a folder or anything but a regular file, and unless
/// `force` only an empty file or a part of this same program, never another
/// program of this converter), then a new temporary file beside it. Its descriptor (owned by the caller), or -1
/// with failedName and failedReason set.
int PartsOpen(PartFiles& files, const std::string& name);

/// Sets failedName and failedReason for a program that needs more parts
/// than can be named (kChainPartsMost).
void PartsTooMany(PartFiles& files);

/// After a program `program` (a file name in the open folder `folderFd`)
/// took its name, with its parts up to number `number` (ChainNextNumber; 0
/// for a program of one part): removes the parts of an earlier, longer
/// program of that name, those after them that are still parts of it (a
/// regular file, no input, whose second line names that program), up to
/// the first that is not. Returns how many it removed.
std::size_t PartsRemoveStale(int folderFd, const std::string& program, std::size_t number,
                             bool (*isInput)(const void* context, FileId id),
                             const void* inputs);

/// Hands the part being made in memory, if any, to the thread that writes
/// behind (started by the first call), and returns the string that part
/// `name` is to be made in; it must not be touched after the next call or
/// PartsFinish. Waits while four parts are still to be written, so that at
/// most five are ever held.
std::string* PartsNextBehind(PartFiles& files, const std::string& name);

/// How the parts written behind fare so far: 0 well, -1 a part refused or
/// not made (failedName and failedReason say which and why once
/// PartsFinish returns), or the errno of a write that failed.
int PartsBehindFailure(const PartFiles& files);

/// Hands over the last part made in memory and waits until every part
/// handed over is written (none after a failure). Then failedName and
/// failedReason name a part refused or not made, and writeErr a failed write.
void PartsFinish(PartFiles& files);

/// Puts every part under its name, in order: a new name taken, an earlier
/// file exchanged with the part (files/temp.h), both undone by PartsEnd or
/// a signal until PartsSettle, since the program takes its name after its
/// parts and may fail to; a plain rename only where the system can do
/// neither. False, with failedName and failedReason set, at the first that
/// fails; the temporary files of it and of those after it are removed.
bool PartsCommit(PartFiles& files);

/// Once the program has taken its name: its parts named early are its own
/// for good, no longer removed by PartsEnd or a signal.
void PartsSettle(PartFiles& files);

/// Removes the temporary files not committed (and the parts named early)
/// and closes the folder; ends the thread writing behind first.
void PartsEnd(PartFiles& files);

/// The maker of a chain's output: the ChainOutput (writer/chain.h) that the
/// single-file command and the batch give the conversion, whose `next` ends
/// each part and opens the next beside the program, under the guard.
struct PartsMaker {
  ChainOutput chain;  ///< for the conversion's target; set by PartsMakerBegin
  PartFiles files;
  /// Opens the folder of the parts at the first part after the first: its
  /// descriptor (owned from then on), or -1 with errno set.
  int (*openFolder)(void* context) = nullptr;
  /// Before part `name` is opened: "" when this program may write it, else
  /// why not (another picture's file in a batch). Null: any name.
  std::string (*claim)(void* context, const std::string& name) = nullptr;
  void* context = nullptr;  ///< what the hooks are given
  bool stream = false;      ///< the output holds one part: a second is refused
  bool refused = false;     ///< after a second part was asked of a stream
  bool behind = false;      ///< parts are made in memory and written on a thread of their own
};

/// Sets up `maker` for the program `program` (a file name, no folder) in
/// `folder` ("" or ending in "/", as messages name it), forgetting any
/// parts from before (those not committed are removed): the guard with
/// `force` and the inputs `isInput` tells apart. The hooks, `stream` and
/// `behind` are the caller's to set.
void PartsMakerBegin(PartsMaker& maker, const std::string& program, std::string folder, bool force,
                     bool (*isInput)(const void* context, FileId id), const void* inputs);
