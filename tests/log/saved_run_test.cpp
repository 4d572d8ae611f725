//===- tests/log/saved_run_test.cpp - A saved stream's run, kept ----------===//
//
// FILE.run written and read back: the machine, the date, the rate, the
// passes and every part of each pass's account as it was, and what a file
// that is not one is refused with.
//
//===----------------------------------------------------------------------===//

#include "log/run/saved_run.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vexmor::log {
namespace {

// Every part is told, each with a value of its own: OnCpu carries 13 decimals and Other is below
// zero, so the exact comparisons after the round trip pass only if the saved text keeps every
// digit and the sign.
PassAccount Told() {
  PassAccount Account;
  Account.OnCpu = 0.1234567890123;
  Account.Waiting = 0.02;
  Account.Stolen = 0.003;
  Account.Other = -0.0001;
  Account.Voluntary = 3;
  Account.Involuntary = 2;
  Account.Migrations = 1;
  Account.Cpu = 1;
  Account.PinnedCpu = 1;
  Account.Core = CoreCounts{2.5e8, 6.0e8, 2600.5};
  return Account;
}

/// Windows's: no wait, steal, migration nor forced switch; several passes.
PassAccount FewTold() {
  PassAccount Account;
  Account.Passes = 3;
  // In the order Waiting, Stolen, Migrations, Switches, Forced, as PartsTold is filled by name in
  // the summary test, so switches alone are told.
  Account.Told = {false, false, false, true, false};
  Account.OnCpu = 0.3;
  Account.Other = 0.01;
  Account.Voluntary = 7;
  return Account;
}

TEST(SavedRunTest, KeepsEachPartOfTheRunAsItWas) {
  SavedRun Run;
  Run.Machine = {"host-1", "Some CPU @ 2.60GHz", "2026-12-13 09:24 UTC"};
  Run.CounterMhz = 2599.998;
  Run.Passes = 4;
  // Accounts is keyed by pass number. Pass 1 has ticks but no account, and pass 3 has no entry at
  // all. Pass 4's ticks are negative, which the comparison below expects back unchanged.
  Run.Accounts[1] = {200000000, std::nullopt};
  Run.Accounts[2] = {210000000, Told()};
  Run.Accounts[4] = {-5, FewTold()};
  SavedRun Back;
  ASSERT_TRUE(ReadSavedRun(SavedRunText(Run, "run.raw"), Back).IsOk());
  EXPECT_EQ(Back.Machine.Host, Run.Machine.Host);
  EXPECT_EQ(Back.Machine.Processor, Run.Machine.Processor);
  EXPECT_EQ(Back.Machine.Date, Run.Machine.Date);
  EXPECT_EQ(Back.CounterMhz, Run.CounterMhz);
  EXPECT_EQ(Back.Passes, 4U);
  // Only passes 1, 2 and 4 come back. The count of passes, 4, is kept apart from the entries, so
  // pass 3's missing entry does not lower it.
  ASSERT_EQ(Back.Accounts.size(), 3U);
  EXPECT_EQ(Back.Accounts[1].Ticks, 200000000);
  EXPECT_FALSE(Back.Accounts[1].Account);
  // Only the passes with accounts are compared field by field; pass 1's lack of one was checked
  // just above.
  for (const std::uint64_t Pass : {std::uint64_t{2}, std::uint64_t{4}}) {
    SCOPED_TRACE(Pass);
    const PassAccount &Was = *Run.Accounts[Pass].Account;
    ASSERT_TRUE(Back.Accounts[Pass].Account);
    const PassAccount &Is = *Back.Accounts[Pass].Account;
    EXPECT_EQ(Back.Accounts[Pass].Ticks, Run.Accounts[Pass].Ticks);
    EXPECT_EQ(Is.Passes, Was.Passes);
    EXPECT_EQ(Is.Told.Waiting, Was.Told.Waiting);
    EXPECT_EQ(Is.Told.Stolen, Was.Told.Stolen);
    EXPECT_EQ(Is.Told.Migrations, Was.Told.Migrations);
    EXPECT_EQ(Is.Told.Switches, Was.Told.Switches);
    EXPECT_EQ(Is.Told.Forced, Was.Told.Forced);
    EXPECT_EQ(Is.OnCpu, Was.OnCpu);
    EXPECT_EQ(Is.Other, Was.Other);
    // A part not told is kept as none, which reads back as 0, as it was.
    EXPECT_EQ(Is.Waiting, Was.Waiting);
    EXPECT_EQ(Is.Stolen, Was.Stolen);
    EXPECT_EQ(Is.Voluntary, Was.Voluntary);
    EXPECT_EQ(Is.Involuntary, Was.Involuntary);
    EXPECT_EQ(Is.Migrations, Was.Migrations);
    EXPECT_EQ(Is.Cpu, Was.Cpu);
    EXPECT_EQ(Is.PinnedCpu, Was.PinnedCpu);
    ASSERT_EQ(Is.Core.has_value(), Was.Core.has_value());
    if (Was.Core) {
      EXPECT_EQ(Is.Core->Cycles, Was.Core->Cycles);
      EXPECT_EQ(Is.Core->Instructions, Was.Core->Instructions);
      EXPECT_EQ(Is.Core->Mhz, Was.Core->Mhz);
    }
  }
}

TEST(SavedRunTest, WritesEachPassAsItComesAndTheMachineAtTheEnd) {
  // A long run keeps no pass in memory: each is in the file at once.
  const test::TemporaryFolder Folder("vexmor-saved-run");
  const std::string Path = Folder.Path + "/r.raw.run";
  OutputTarget Target;
  ASSERT_TRUE(CheckTarget("--save", Path, Target).IsOk());
  SavedRunOutput Out(Target, "r.raw");
  ASSERT_TRUE(Out.Begin().IsOk());
  PassRow Row;
  Row.Pass = 1;
  Row.Ticks = 200000000;
  Row.Account = Told();
  ASSERT_TRUE(Out.Pass(Row).IsOk());
  std::string Written; // the file being written, under a name of its own
  // Every entry in the folder is read, since the name the writer uses while the run goes on is not
  // known here. The check below then shows that Path itself does not exist yet.
  for (const auto &Entry : std::filesystem::directory_iterator(Folder.Path))
    Written += test::ReadWholeFile(Entry.path());
  // A row begins "pass,ticks," at a line's start, so pass 1 with its 200000000 ticks is in the
  // file before End is called.
  EXPECT_NE(Written.find("\n1,200000000,"), std::string::npos) << Written;
  EXPECT_FALSE(std::filesystem::exists(Path));

  // The record holds no pass, so the one account read back below comes from what Pass() streamed,
  // not from the record.
  RunRecord Record(6);
  RunEnd End;
  End.Record = &Record;
  End.CounterMhz = 2600;
  // Only after End does the file stand at Path, and the rate 2600 is read back from it.
  ASSERT_TRUE(Out.End(End).IsOk());
  SavedRun Back;
  ASSERT_TRUE(ReadSavedRun(test::ReadWholeFile(Path), Back).IsOk());
  EXPECT_EQ(Back.CounterMhz, 2600);
  ASSERT_EQ(Back.Accounts.size(), 1U);
  EXPECT_EQ(Back.Accounts[1].Ticks, 200000000);
  EXPECT_TRUE(Back.Accounts[1].Account);
}

TEST(SavedRunTest, ReadsTheDocumentsRunsAndRefusesWhatIsNotOne) {
  // doc/runs/*.run's own fields, with a line end Windows gave.
  const std::string Document = "# a comment\r\nchart: c.svg\nstream: s.gz\n"
                               "host: vm\nprocessor: P\ndate: D\n"
                               "tsc-mhz: 2599.998\npasses: 0\n";
  SavedRun Run;
  // The carriage return, the comment line and the keys chart and stream do not make the read fail.
  ASSERT_TRUE(ReadSavedRun(Document, Run).IsOk());
  EXPECT_EQ(Run.Machine.Host, "vm");
  const struct {
    std::string Text, Failure;
  } Cases[] = {
      {"host: vm\nno colon\n", "line 2 is not \"name: value\""},
      {"host: h\ndate: d\ntsc-mhz: 0\npasses: 1\n",
       "line 3 is not \"name: value\""},
      {"host: h\ndate: d\ntsc-mhz: 1\n",
       "it lacks one of host, date, tsc-mhz and passes"},
      {Document + "accounts:\npass,ticks\n", "the accounts have no on_cpu_s "
                                             "column"},
      {Document + "accounts:\n" +
           "pass,ticks,on_cpu_s,waiting_s,stolen_s,other_s,switches,"
           "migrations,cpu\n1,5,x,,,0,,,\n",
       "the accounts' line 11 is not a pass's row"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    SavedRun Out;
    const Status Read = ReadSavedRun(Case.Text, Out);
    // An empty string stands for a read that succeeded, so a case that should fail but does not
    // shows up as a mismatch against its message.
    EXPECT_EQ(Read.IsOk() ? "" : Read.Text(), Case.Failure);
  }
}

} // namespace
} // namespace vexmor::log
