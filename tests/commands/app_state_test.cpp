// The shared state before anything is loaded.
#include "lib/app_state.h"

#include <gtest/gtest.h>

#include "act_record/codec.h"
#include "record/codec.h"

namespace {

TEST(AppState, StartsWithBothListsEmpty) {
  const lib::AppState state;
  EXPECT_TRUE(state.record_list.Records.empty());
  EXPECT_TRUE(state.act_record_list.Records.empty());
  EXPECT_TRUE(record::equal(state.record_list, record::RecordList{}));
  EXPECT_TRUE(act_record::equal(state.act_record_list, act_record::ActRecordList{}));
  // Nothing in an empty state is written to a record file.
  lib::AppState copy = state;
  EXPECT_TRUE(record::encode_record_list(copy.record_list).empty());
  EXPECT_TRUE(act_record::encode_act_record_list(copy.act_record_list).empty());
}

}  // namespace
