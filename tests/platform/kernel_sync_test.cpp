// Events, mutexes and handles within one process, for unnamed and named objects alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/sync.h"

namespace {

using nx::test::MachineTest;

// Unnamed objects and named ones (built on files) must behave the same.
class SyncObjectTest : public MachineTest, public ::testing::WithParamInterface<const char16_t*> {
 protected:
  // Uses the test's parameter as the name, null for an unnamed object, so each test runs once per
  // kind; a failed creation is reported but the null handle is still returned.
  HANDLE event(BOOL manualReset, BOOL initialState) {
    const HANDLE h = CreateEventW(nullptr, manualReset, initialState, GetParam());
    EXPECT_NE(h, nullptr);
    return h;
  }
  HANDLE mutex(BOOL initialOwner) {
    const HANDLE h = CreateMutexW(nullptr, initialOwner, GetParam());
    EXPECT_NE(h, nullptr);
    return h;
  }
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, SyncObjectTest, ::testing::Values(nullptr, u"Local\\sync-test"),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(SyncObjectTest, ManualResetEventStaysSignalledUntilReset) {
  const HANDLE h = event(TRUE, TRUE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(h));
  // The reset holds: even a bounded wait, not just a poll, finds the event unsignalled.
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST_P(SyncObjectTest, AutoResetEventLetsOneWaitThrough) {
  const HANDLE h = event(FALSE, FALSE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(h));
  EXPECT_TRUE(SetEvent(h));  // setting a set event does not count twice
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  // The one successful wait cleared the auto-reset event, so the second wait finds it unsignalled.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

TEST_P(SyncObjectTest, SetEventWakesAThreadWaitingWithoutLimit) {
  const HANDLE h = event(FALSE, FALSE);
  std::atomic<DWORD> result{WAIT_FAILED};
  // The waiter may start before or after SetEvent; either way its unlimited wait must end with
  // WAIT_OBJECT_0, because an auto-reset event stays set until one wait takes it.
  std::thread waiter([&] { result = WaitForSingleObject(h, INFINITE); });
  EXPECT_TRUE(SetEvent(h));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST_P(SyncObjectTest, MutexIsRecursiveForItsOwnerAndClosedToOtherThreads) {
  const HANDLE h = mutex(TRUE);
  // The mutex was created owned, so this wait by its owner adds a second level instead of
  // blocking.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);  // second level

  // Runs the action on a fresh thread and joins it, so the calls inside come from a thread that
  // does not own the mutex.
  const auto fromOtherThread = [](auto action) { std::thread(action).join(); };
  fromOtherThread([h] {
    EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  EXPECT_TRUE(ReleaseMutex(h));
  fromOtherThread([h] { EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT); });  // one level left
  EXPECT_TRUE(ReleaseMutex(h));
  // Both levels are gone, so a third release fails because this thread no longer owns the mutex.
  EXPECT_FALSE(ReleaseMutex(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  fromOtherThread([h] {
    // With no level left, another thread takes ownership at once.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
  });
  CloseHandle(h);
}

TEST_P(SyncObjectTest, WaitingThreadGetsTheMutexWhenItsOwnerReleasesIt) {
  const HANDLE h = mutex(TRUE);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(h, INFINITE);
    ReleaseMutex(h);
  });
  // Releasing the only level hands the mutex to the waiter, which releases it itself before
  // CloseHandle.
  EXPECT_TRUE(ReleaseMutex(h));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST_F(MachineTest, SameNameOpensTheSameObjectWhateverTheSessionPrefix) {
  const HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Global\\shared-name");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  for (const char16_t* alias : {u"shared-name", u"Local\\shared-name", u"Global\\shared-name"}) {
    const HANDLE b = CreateEventW(nullptr, FALSE, TRUE, alias);  // existing: arguments ignored
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The first creation's manual-reset, unsignalled state wins over the TRUE initial state passed
    // here.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    // Reset before the next alias, so each pass sees only the SetEvent made through its own new
    // handle.
    ResetEvent(a);
    CloseHandle(b);
  }
  // Names are case-sensitive, as on Windows.
  const HANDLE other = CreateEventW(nullptr, FALSE, FALSE, u"SHARED-NAME");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(other);
  CloseHandle(a);
}

TEST_F(MachineTest, NameIsGoneWithItsLastHandle) {
  const HANDLE a = CreateEventW(nullptr, FALSE, FALSE, u"short-lived");
  const HANDLE b = CreateEventW(nullptr, FALSE, FALSE, u"short-lived");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetEvent(a);
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // b still holds the object
  SetEvent(b);
  CloseHandle(b);
  // Every handle to the name is closed by now, so this is a fresh creation.
  const HANDLE c = CreateEventW(nullptr, FALSE, FALSE, u"short-lived");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);  // a new object, not the old state
  CloseHandle(c);
  // The name's file stays for the next creator (removing it would cost the disk work on
  // every run): the namespace lock and that one small file, nothing else.
  std::vector<std::string> names;
  // Only the namespace lock and one .obj file for the name used should be left, each at most 16
  // bytes.
  for (const auto& entry : std::filesystem::directory_iterator(machine_.root() / "kernel")) {
    names.push_back(entry.path().filename().string());
    EXPECT_LE(entry.file_size(), 16u) << names.back();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"namespace.lock", "short-lived.obj"}));
}

// A name created again after its last handle closed reuses the file left behind, whatever
// that file says: the state, the kind and even bytes that are no object at all start afresh.
TEST_F(MachineTest, NameCreatedAgainReusesItsFileWithAFreshState) {
  // The file behind the name reused; its inode is compared to show that the file is kept, not
  // recreated.
  const auto file = machine_.root() / "kernel" / "reused.obj";
  const HANDLE first = CreateEventW(nullptr, TRUE, TRUE, u"reused");  // manual, signalled
  ASSERT_NE(first, nullptr);
  // Returns the file's inode number; a failed stat fails the test and yields 0 from the zeroed
  // struct.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_ino;
  };
  const auto before = inode();
  CloseHandle(first);

  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"reused");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The first object's manual, signalled state is not inherited: the new auto-reset event starts
  // unsignalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(inode(), before);
  CloseHandle(event);

  const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"reused");  // another kind now
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mutex);  // closed while owned: that owner's mark does not outlive the object

  const HANDLE again = CreateMutexW(nullptr, FALSE, u"reused");
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // not abandoned
  ReleaseMutex(again);
  CloseHandle(again);

  // Fills the file with bytes that are no object header; creation must still succeed and use the
  // arguments given.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "garbage that is no header";
  const HANDLE fresh = CreateEventW(nullptr, FALSE, TRUE, u"reused");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The initial state TRUE was applied, not anything read from the overwritten bytes.
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);
  CloseHandle(fresh);
}

TEST_F(MachineTest, NamesBelongToTheirMachine) {
  const HANDLE here = CreateEventW(nullptr, FALSE, FALSE, u"per-machine");
  ASSERT_NE(here, nullptr);
  {
    // While elsewhere exists, the same name creates a new object, so names are kept apart per
    // machine.
    nx::test::TempMachine elsewhere;
    const HANDLE there = CreateEventW(nullptr, FALSE, FALSE, u"per-machine");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(there);
  }
  CloseHandle(here);
}

TEST_F(MachineTest, NamesStayInsideTheMachineAndDoNotCollide) {
  // Names with separators, dot names, a percent escape, non-ASCII text and spaces must each give a
  // distinct object and a file that stays inside the machine.
  const char16_t* names[] = {u"../../escape", u"a/b", u"a%2Fb", u".", u"..", u"caf\u00e9", u"with space"};
  std::vector<HANDLE> handles;
  for (const char16_t* name : names) {
    handles.push_back(CreateEventW(nullptr, TRUE, FALSE, name));
    ASSERT_NE(handles.back(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "collision for a distinct name";
  }
  EXPECT_FALSE(std::filesystem::exists(machine_.root().parent_path() / "escape.obj"));
  EXPECT_FALSE(std::filesystem::exists(machine_.root() / "escape.obj"));
  for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(MachineTest, LongNamesAreDistinctAndTooLongOnesRefused) {
  // Names of 251 characters that differ only in the last one stay two objects, while a name of
  // MAX_PATH + 1 characters is refused.
  const std::u16string base(250, u'x');
  const HANDLE a = CreateEventW(nullptr, FALSE, FALSE, (base + u"1").c_str());
  const HANDLE b = CreateEventW(nullptr, FALSE, FALSE, (base + u"2").c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, std::u16string(MAX_PATH + 1, u'y').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(MachineTest, NameOfAnotherKindOrOutsideTheNamespaceIsRefused) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"kind-test");
  // A name stays bound to the kind of object first created under it.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"kind-test"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Session\\1\\name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  CloseHandle(event);
}

TEST_F(MachineTest, HandlesOfTheWrongKindOrClosedAreRefused) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));
  // A second close of the same handle fails, and so does a wait on the closed handle.
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The pseudo handle of the current process cannot be waited on.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_FAILED);
  CloseHandle(mutex);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 4000);
  EnterCriticalSection(&cs);
  // The owning thread enters again, raising the count to two.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Tries to enter from a new thread and leaves at once if it got in, so the section's state is
  // the same afterwards.
  const auto otherThreadGetsIn = [&cs] {
    BOOL got = FALSE;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    }).join();
    return got != FALSE;
  };
  EXPECT_FALSE(otherThreadGetsIn());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherThreadGetsIn());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherThreadGetsIn());
  DeleteCriticalSection(&cs);
}

TEST(ThreadIdentity, ThreadIdsAreStablePerThreadAndDistinctAcrossThreads) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0;
  // The other thread is still alive when it reads its id, so the two ids must differ.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  // The process id is the host's own process id.
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

}  // namespace
