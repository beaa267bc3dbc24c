/*
 * Checks the tick clock, the random numbers and the exit procedures. The clock tests set the
 * virtual machine's time of day and run their code through call, so midnight can be reached at
 * will. The random sequence and the exit chain are program-wide state, so their tests reset them
 * first.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/program_exit.h"
#include "platform/random.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

TEST(Clock, TicksCountFromMidnightAndWrapThere) {
  VirtualMachine vm;
  vm.startAtMicrosecondsSinceMidnight(86'400'000'000ull - 200'000);  // 0.2 s before midnight
  vm.call([&] {
    const std::uint32_t before = biosTicks();
    // At this moment the count is TicksPerDay - 1. Ten ticks later it is 9, and ticksSince still
    // gives 10.
    EXPECT_GE(before, TicksPerDay - 4);
    EXPECT_LT(before, TicksPerDay);
    waitTicks(10);
    EXPECT_LT(biosTicks(), 10u) << "back to 0 at midnight";
    EXPECT_EQ(ticksSince(before), 10u);
  });
}

TEST(Clock, RunsAtAbout18Point2TicksASecond) {
  VirtualMachine vm;
  vm.startAtMicrosecondsSinceMidnight(0);
  vm.call([&] {
    // Starting at exactly 0 puts the wait on a tick boundary, so it lasts 182 full periods, about
    // 9.996 s.
    waitTicks(182);
    EXPECT_NEAR(vm.monotonicMicroseconds() / 1e6, 182 / 18.2065, 0.001);
  });
}

TEST(Random, StaysInRangeAndRepeatsFromTheSeed) {
  resetRandom();
  std::vector<int> first;
  bool seenTop = false, seenZero = false;
  for (int i = 0; i < 2000; ++i) {
    const int v = randomNumber(255);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 255);
    seenTop |= v == 254;
    seenZero |= v == 0;
    if (i < 20) first.push_back(v);
  }
  EXPECT_TRUE(seenTop && seenZero);
  resetRandom();
  for (int v : first) EXPECT_EQ(randomNumber(255), v);
  EXPECT_EQ(randomNumber(1), 0);
  EXPECT_EQ(randomNumber(0), 0);
}

// At namespace scope so that the exit procedures, lambdas without captures, can reach it.
std::vector<int> ran;

TEST(ProgramExit, ProceduresRunOnceInReverseOrder) {
  resetProgramExit();
  ran.clear();
  addExitProcedure([] { ran.push_back(1); });
  addExitProcedure([] {
    ran.push_back(2);
    endProgram();  // an exit procedure that ends the program again does not restart the chain
  });
  try {
    endProgram();
    FAIL() << "endProgram returned";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
  // The procedure added last runs first, and its own endProgram call leaves the earlier one unrun.
  EXPECT_EQ(ran, (std::vector<int>{2}));
  resetProgramExit();
  ran.clear();
  addExitProcedure([] { ran.push_back(1); });
  addExitProcedure([] { ran.push_back(2); });
  EXPECT_THROW(endProgram(), ProgramEnded);
  // The second call still throws but finds no procedures left to run.
  EXPECT_THROW(endProgram(), ProgramEnded);
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST(ProgramExit, ASignalEndsTheProgramAtTheNextIdleStep) {
  VirtualMachine vm;
  const auto status = vm.call([] {
    // This only records the request; the wait that follows notices it, well before its 100 ticks
    // are over.
    requestProgramEnd();
    waitTicks(100);
  });
  EXPECT_EQ(status, 0);
  EXPECT_LT(vm.elapsedTicks(), 2u);
}

}  // namespace
}  // namespace tervane
