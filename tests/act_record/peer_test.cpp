// The activity record codec against libprotobuf: protoc's classes read what
// we write and we read what they write, unpacked forms included; our field
// tables match protoc's descriptor of the schema file.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "act_record/codec.h"
#include "peer_act_record.pb.h"
#include "record/peer_util.h"

namespace {

// Tests the activity record codec by taking the same data through it and through protoc's
// generated classes, then comparing the two results field by field. The schema check compares
// structure alone, while the seeded tests cross the wire once in each direction. The last test
// builds its bytes by hand, because it needs forms that neither encoder is asked for elsewhere.
// Checks that later lines depend on are ASSERTs, so a failed parse ends the test before its result
// is used.
TEST(ActRecordPeer, DescriptorMatchesTheSchemaFile) {
  const auto file = peer::load_descriptor_set(QV_ACT_RECORD_DESCRIPTOR_SET);
  ASSERT_NE(file.file, nullptr);
  EXPECT_EQ(file.file->name(), "act_record.proto");
  EXPECT_EQ(file.file->package(), "act_record");
  EXPECT_EQ(file.file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file.file->dependency_count(), 0);
  // Asserted, as the indexes 0 to 2 below are valid only with three messages.
  ASSERT_EQ(file.file->message_type_count(), 3);
  EXPECT_EQ(file.file->message_type(0)->name(), "ActSample");
  EXPECT_EQ(file.file->message_type(1)->name(), "ActRecord");
  EXPECT_EQ(file.file->message_type(2)->name(), "ActRecordList");
  peer::expect_table_matches(act_record::act_sample_descriptor(),
                             *file.pool->FindMessageTypeByName("act_record.ActSample"));
  peer::expect_table_matches(act_record::act_record_descriptor(),
                             *file.pool->FindMessageTypeByName("act_record.ActRecord"));
  peer::expect_table_matches(act_record::act_record_list_descriptor(),
                             *file.pool->FindMessageTypeByName("act_record.ActRecordList"));
}

TEST(ActRecordPeer, PeerReadsWhatWeWrite) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    // The trace names the seed, so a failing list can be built again from that number alone.
    SCOPED_TRACE("seed " + std::to_string(seed));
    peer::Random random(seed);
    act_record::ActRecordList ours;
    random.fill(ours, 3);
    const std::string bytes = act_record::encode_act_record_list(ours);
    peer_act_record::ActRecordList theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    peer::expect_same(ours, theirs);
  }
}

TEST(ActRecordPeer, WeReadWhatPeerWrites) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    peer::Random random(seed);
    act_record::ActRecordList source;
    random.fill(source, 3);
    peer_act_record::ActRecordList theirs;
    // The peer gets its values from source directly, so our encoder has no part in these bytes.
    peer::fill_peer(source, theirs);
    std::string bytes;
    ASSERT_TRUE(theirs.SerializeToString(&bytes));
    const auto ours = act_record::decode_act_record_list(bytes);
    ASSERT_TRUE(ours.ok()) << ours.error();
    peer::expect_same(*ours, theirs);
  }
}

// Peaks written one value at a time, as an older writer might, and the
// fields in number order with an unknown field 13.
TEST(ActRecordPeer, UnpackedFormsReadAlike) {
  std::string record;
  {
    // The streams may grow the string ahead of what is written and trim it when destroyed, so this
    // block must close before record.size() is read.
    google::protobuf::io::StringOutputStream stream(&record);
    google::protobuf::io::CodedOutputStream o(&stream);
    o.WriteTag((1 << 3) | 0);
    o.WriteVarint32(4);
    for (std::int32_t v : {3, 300, -2}) {
      o.WriteTag((7 << 3) | 0);
      // Sign extension makes -2 the value 0xFFFFFFFFFFFFFFFE, ten bytes as a varint, which is how
      // protobuf writes a negative int32; 300 takes two bytes, AC 02.
      o.WriteVarint64(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    o.WriteTag((9 << 3) | 5);
    o.WriteLittleEndian32(0x42F00000);  // 120.0
    // Placed between known fields, so a reader must step over exactly this value to find fields 15
    // and 27.
    o.WriteTag((13 << 3) | 0);
    o.WriteVarint32(7);
    o.WriteTag((15 << 3) | 0);
    o.WriteVarint32(1);
    o.WriteTag((27 << 3) | 0);
    o.WriteVarint32(2);
  }
  std::string list;
  {
    google::protobuf::io::StringOutputStream stream(&list);
    google::protobuf::io::CodedOutputStream o(&stream);
    // Wire type 2 is length-delimited: tag byte 42, then the record's byte count, then its bytes.
    o.WriteTag((5 << 3) | 2);
    o.WriteVarint32(static_cast<std::uint32_t>(record.size()));
    o.WriteString(record);
  }
  peer_act_record::ActRecordList theirs;
  ASSERT_TRUE(theirs.ParseFromString(list));
  const auto ours = act_record::decode_act_record_list(list);
  ASSERT_TRUE(ours.ok()) << ours.error();
  peer::expect_same(*ours, theirs);
  ASSERT_EQ(ours->Records.size(), 1u);
  EXPECT_EQ(ours->Records[0].Peaks_user, (std::vector<std::int32_t>{3, 300, -2}));
  EXPECT_EQ(ours->Records[0].BPM_user, 120.0f);

  // What was read from the unpacked form must also survive our own encoder, with the peer as
  // reader.
  act_record::ActRecordList again = *ours;
  peer_act_record::ActRecordList reread;
  ASSERT_TRUE(reread.ParseFromString(act_record::encode_act_record_list(again)));
  peer::expect_same(*ours, reread);
}

}  // namespace
