// The runtime's host objects and exceptions, driven through the entry points
// as the plug-in drives them: the classes it knows, string properties and
// their references, raising, taking and replacing the pending exception, and
// the faults that stop the process.
#include "runtime/runtime_objects.h"

#include <gtest/gtest.h>

#include <optional>

#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/runtime_fixture.h"

namespace {

using Host = test::RuntimeHost;
using test::HostString;

// ---- Objects and exceptions -------------------------------------------------------

class Objects : public test::RuntimeTest {};

// Each pass frees its object before the next one starts, so the live count goes from 0 to 1 and
// back for every class name.
TEST_F(Objects, KnowTheExceptionClassesAndNothingElse) {
  Host host;
  for (const char* name : {"OutOfMemoryException", "NilObjectException", "RuntimeException"}) {
    REALobject o = host.newInstance(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ(Made().objects, 1);
    host.unlockObject(o);
    EXPECT_EQ(Made().objects, 0);
  }
  EXPECT_EQ(host.newInstance("NoSuchException"), nullptr);
  // Class names are matched by exact case, so a lower-case spelling of a known class yields null
  // just as an unknown name does.
  EXPECT_EQ(host.newInstance("outofmemoryexception"), nullptr);
}

TEST_F(Objects, HoldAPropertyStringUntilReplacedOrFreed) {
  Host host;
  REALobject o = host.newInstance("OutOfMemoryException");
  HostString firstOwner("first", EncodingASCII);
  HostString secondOwner("second", EncodingASCII);
  REALstring first = firstOwner;
  REALstring second = secondOwner;

  // Setting a property returns 1 and takes a reference of the object's own: one from firstOwner
  // plus one from the object makes 2.
  EXPECT_EQ(host.setProperty(o, "Message", first), 1);
  EXPECT_EQ(first->referenceCount, 2);
  EXPECT_EQ(runtime::StringProperty(o, "Message"), first);
  // Storing the string already held must leave its count at 2. A reference gained here would keep
  // the string alive after the object is gone.
  EXPECT_EQ(host.setProperty(o, "Message", first), 1) << "setting the same string again";
  EXPECT_EQ(first->referenceCount, 2);
  EXPECT_EQ(host.setProperty(o, "Message", second), 1);
  EXPECT_EQ(first->referenceCount, 1) << "the previous value is released";
  // An unknown or null property name returns 0 and takes no reference, so first stays at the
  // single one its owner holds.
  EXPECT_EQ(host.setProperty(o, "Title", first), 0);
  EXPECT_EQ(host.setProperty(o, nullptr, first), 0);
  EXPECT_EQ(first->referenceCount, 1);
  EXPECT_EQ(runtime::StringProperty(o, "Title"), nullptr);

  // By now first has only its owner's reference and is freed here, while second has two and
  // survives on the object's.
  runtime::Release(firstOwner.release());
  runtime::Release(secondOwner.release());
  EXPECT_EQ(Made().strings, 1) << "the object keeps its message";
  host.unlockObject(o);
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

class Exceptions : public test::RuntimeTest {};

// The plug-in raises first and sets Message afterwards, then releases its
// message string but never the object.
TEST_F(Exceptions, ReadTheMessageWhenTakenAndReleaseTheObject) {
  Host host;
  REALobject o = host.newInstance("OutOfMemoryException");
  // Raising hands the object to the runtime, so the test must not unlock it afterwards; taking,
  // replacing or resetting the exception frees it.
  host.raise(o);
  EXPECT_TRUE(runtime::HasException());
  HostString message("no memory", EncodingASCII);
  host.setProperty(o, "Message", message);
  host.unlock(message.release());
  EXPECT_EQ(Made().objects, 1) << "the pending exception stays alive";
  EXPECT_EQ(Made().strings, 1);

  // Taking copies the class name and message into a plain value, clears the pending state and
  // frees the object with its message, so e stays readable once both live counts are back to zero.
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "OutOfMemoryException");
  EXPECT_EQ(e->message, "no memory");
  EXPECT_FALSE(runtime::HasException());
  EXPECT_EQ(runtime::TakeException(), std::nullopt);
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

TEST_F(Exceptions, CarryNoMessageWhenItWasSetToNil) {
  Host host;
  REALobject o = host.newInstance("NilObjectException");
  host.raise(o);
  // Null is an accepted value for Message and returns 1; the taken exception then has no message
  // at all rather than an empty one.
  EXPECT_EQ(host.setProperty(o, "Message", nullptr), 1);
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "NilObjectException");
  EXPECT_EQ(e->message, std::nullopt);
}

TEST_F(Exceptions, ALaterRaiseReplacesAndReleasesTheEarlierOne) {
  Host host;
  REALobject first = host.newInstance("NilObjectException");
  REALobject second = host.newInstance("OutOfMemoryException");
  host.raise(first);
  host.raise(first);  // the same object again changes nothing
  EXPECT_EQ(Made().objects, 2);
  // The replaced object is freed inside this call, taking the count from 2 to 1, so first must not
  // be used after it.
  host.raise(second);
  EXPECT_EQ(Made().objects, 1);
  EXPECT_EQ(runtime::TakeException()->className, "OutOfMemoryException");
}

TEST_F(Exceptions, AreReleasedByResetControls) {
  Host host;
  REALobject o = host.newInstance("NilObjectException");
  host.raise(o);
  HostString message("m", EncodingASCII);
  host.setProperty(o, "Message", message);
  host.unlock(message.release());
  // The object holds the last reference to the message by now, so dropping the pending exception
  // has to bring both the object and the string count to zero.
  runtime::testing::ResetControls();
  EXPECT_FALSE(runtime::HasException());
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

using ExceptionsDeathTest = Exceptions;

TEST_F(ExceptionsDeathTest, ReleasingARaisedObjectStopsTheProcess) {
  Host host;
  // The block runs in a child process, so the exception raised there never becomes pending in this
  // one, and the text is matched against what the child writes to stderr.
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.raise(o);
        host.unlockObject(o);
      },
      "REALUnlockObject: released the raised exception object");
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.unlockObject(o);
        host.unlockObject(o);
      },
      "REALUnlockObject: not a live host object");
}

}  // namespace
