// The ECG record codec against libprotobuf: protoc's classes read what we
// write, we read what they write (field-number order, unpacked and mixed
// forms, unknown fields), and our field tables match protoc's descriptor.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <functional>

#include "peer_record.pb.h"
#include "record/codec.h"
#include "record/hex.h"
#include "record/peer_util.h"

namespace {

using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::StringOutputStream;

std::string write_with(const std::function<void(CodedOutputStream&)>& body) {
  std::string out;
  {
    StringOutputStream stream(&out);
    CodedOutputStream coded(&stream);
    body(coded);
  }
  return out;
}

std::uint32_t tag(std::uint32_t number, std::uint32_t wire_type) {
  return (number << 3) | wire_type;
}

TEST(RecordPeer, DescriptorMatchesTheSchemaFile) {
  const auto file = peer::load_descriptor_set(QV_RECORD_DESCRIPTOR_SET);
  ASSERT_NE(file.file, nullptr);
  EXPECT_EQ(file.file->name(), "record.proto");
  EXPECT_EQ(file.file->package(), "record");
  EXPECT_EQ(file.file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file.file->dependency_count(), 0);
  EXPECT_EQ(file.file->enum_type_count(), 0);
  ASSERT_EQ(file.file->message_type_count(), 2);
  EXPECT_EQ(file.file->message_type(0)->name(), "Record");
  EXPECT_EQ(file.file->message_type(1)->name(), "RecordList");
  peer::expect_table_matches(record::record_descriptor(), *file.pool->FindMessageTypeByName("record.Record"));
  peer::expect_table_matches(record::record_list_descriptor(),
                             *file.pool->FindMessageTypeByName("record.RecordList"));
}

// Every list we write, libprotobuf reads back to the same values.
TEST(RecordPeer, PeerReadsWhatWeWrite) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    peer::Random random(seed);
    record::RecordList ours;
    random.fill(ours, 4);
    const std::string bytes = record::encode_record_list(ours);
    peer_record::RecordList theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    peer::expect_same(ours, theirs);
    // Same bytes in another order: the sizes agree as long as no -0.0 was
    // dropped by us and kept by the peer.
    if (theirs.ByteSizeLong() == bytes.size()) {
      EXPECT_EQ(record::encoded_size(ours), theirs.ByteSizeLong());
    }
  }
}

// Every list libprotobuf writes (in field-number order, so ID after the
// first ten fields), we read back to the same values.
TEST(RecordPeer, WeReadWhatPeerWrites) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    peer::Random random(seed);
    record::RecordList source;
    random.fill(source, 4);
    peer_record::RecordList theirs;
    peer::fill_peer(source, theirs);
    std::string bytes;
    ASSERT_TRUE(theirs.SerializeToString(&bytes));
    const auto ours = record::decode_record_list(bytes);
    ASSERT_TRUE(ours.ok()) << ours.error();
    peer::expect_same(*ours, theirs);
  }
}

// Forms our writer never produces but other writers may: both readers must
// agree on them, and what we write again must still mean the same.
TEST(RecordPeer, OddFormsReadAlike) {
  struct Case {
    const char* name;
    std::function<void(CodedOutputStream&)> write;
  };
  // A record written inside a list needs its length first; these write the
  // record's content into a string and the list around it.
  auto in_list = [](std::function<void(CodedOutputStream&)> record_body) {
    return [record_body](CodedOutputStream& out) {
      const std::string body = write_with(record_body);
      out.WriteTag(tag(5, 2));
      out.WriteVarint32(static_cast<std::uint32_t>(body.size()));
      out.WriteString(body);
    };
  };
  const Case cases[] = {
      {"unpacked ECG", in_list([](CodedOutputStream& o) {
         for (std::int32_t v : {1, 300, -1, 1023}) {
           o.WriteTag(tag(5, 0));
           o.WriteVarint64(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
         }
       })},
      {"packed and single values mixed", in_list([](CodedOutputStream& o) {
         o.WriteTag(tag(17, 2));
         o.WriteVarint32(2);
         o.WriteVarint32(5);
         o.WriteVarint32(6);
         o.WriteTag(tag(17, 0));
         o.WriteVarint32(7);
         o.WriteTag(tag(17, 2));
         o.WriteVarint32(0);
         o.WriteTag(tag(17, 2));
         o.WriteVarint32(1);
         o.WriteVarint32(8);
       })},
      {"fields in descending number order", in_list([](CodedOutputStream& o) {
         o.WriteTag(tag(32, 2));
         o.WriteVarint32(1);
         o.WriteString("c");
         o.WriteTag(tag(31, 5));
         o.WriteLittleEndian32(0x3F000000);
         o.WriteTag(tag(11, 0));
         o.WriteVarint32(42);
         o.WriteTag(tag(1, 2));
         o.WriteVarint32(2);
         o.WriteString("ts");
       })},
      {"singular fields repeated", in_list([](CodedOutputStream& o) {
         o.WriteTag(tag(11, 0));
         o.WriteVarint32(1);
         o.WriteTag(tag(2, 5));
         o.WriteLittleEndian32(0x3F800000);
         o.WriteTag(tag(11, 0));
         o.WriteVarint32(2);
         o.WriteTag(tag(2, 5));
         o.WriteLittleEndian32(0x40000000);
       })},
      {"unknown fields of every wire type", in_list([](CodedOutputStream& o) {
         o.WriteTag(tag(40, 0));
         o.WriteVarint64(1234567890123ull);
         o.WriteTag(tag(41, 1));
         o.WriteLittleEndian64(0x0102030405060708ull);
         o.WriteTag(tag(42, 2));
         o.WriteVarint32(3);
         o.WriteString("xyz");
         o.WriteTag(tag(43, 5));
         o.WriteLittleEndian32(7);
         o.WriteTag(tag(11, 2));  // a known number with the wrong wire type
         o.WriteVarint32(1);
         o.WriteString("q");
       })},
      {"list fields after and between records",
       [](CodedOutputStream& o) {
         o.WriteTag(tag(10, 5));
         o.WriteLittleEndian32(0xBF800000);
         o.WriteTag(tag(5, 2));
         o.WriteVarint32(0);
         o.WriteTag(tag(4, 0));
         o.WriteVarint32(500);
         o.WriteTag(tag(5, 2));
         o.WriteVarint32(2);
         o.WriteTag(tag(11, 0));
         o.WriteVarint32(9);
         o.WriteTag(tag(1, 2));
         o.WriteVarint32(1);
         o.WriteString("L");
         o.WriteTag(tag(50, 0));
         o.WriteVarint32(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = write_with(c.write);
    peer_record::RecordList theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    const auto ours = record::decode_record_list(bytes);
    ASSERT_TRUE(ours.ok()) << ours.error();
    peer::expect_same(*ours, theirs);

    record::RecordList again = *ours;
    peer_record::RecordList reread;
    ASSERT_TRUE(reread.ParseFromString(record::encode_record_list(again)));
    peer::expect_same(*ours, reread);
  }
}

// libprotobuf keeps a group among the unknown fields; we drop it. The rest
// of the message reads alike.
TEST(RecordPeer, GroupsAreDroppedOnlyByUs) {
  const std::string bytes = write_with([](CodedOutputStream& o) {
    o.WriteTag(tag(5, 2));
    const std::string body = write_with([](CodedOutputStream& r) {
      r.WriteTag(tag(40, 3));
      r.WriteTag(tag(1, 0));
      r.WriteVarint32(5);
      r.WriteTag(tag(40, 4));
      r.WriteTag(tag(11, 0));
      r.WriteVarint32(3);
    });
    o.WriteVarint32(static_cast<std::uint32_t>(body.size()));
    o.WriteString(body);
  });
  peer_record::RecordList theirs;
  ASSERT_TRUE(theirs.ParseFromString(bytes));
  ASSERT_EQ(theirs.records_size(), 1);
  EXPECT_EQ(theirs.records(0).id(), 3);
  EXPECT_EQ(theirs.records(0).GetReflection()->GetUnknownFields(theirs.records(0)).field_count(), 1);

  const auto ours = record::decode_record_list(bytes);
  ASSERT_TRUE(ours.ok()) << ours.error();
  ASSERT_EQ(ours->Records.size(), 1u);
  EXPECT_EQ(ours->Records[0].ID, 3);
  EXPECT_TRUE(ours->Records[0].unknown_fields.empty());
}

}  // namespace
