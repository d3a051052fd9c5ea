/*
 * Checks on each platform that a name has one holder, that another name is independent and that a
 * released name can be taken again.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "platform/instance_lock_fixture.h"

namespace talvek::platform {
namespace {

using InstanceLock = instanceLockFixture;

TEST_F(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
  auto first = instanceLock::acquire(name);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->current(), instanceLock::state::held);

  auto second = instanceLock::acquire(name);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->current(), instanceLock::state::heldByAnother);

  auto other = instanceLock::acquire(name + "_other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->current(), instanceLock::state::held);

  // The second lock goes first: on Windows it has its own handle, and the mutex exists until every
  // handle is closed.
  second = fail("dropped");
  first = fail("released");
  auto third = instanceLock::acquire(name);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->current(), instanceLock::state::held);
}

}  // namespace
}  // namespace talvek::platform
