// Loading protoc's descriptor sets and comparing our field tables with them.
#include "record/peer_util.h"

#include <google/protobuf/descriptor.pb.h>

#include <fstream>
#include <sstream>

namespace peer {

// Reads a descriptor set written by protoc into a live descriptor, and checks a field table
// against such a descriptor entry by entry. Load problems are reported as test failures rather
// than thrown, so a caller has to test file for null before going on to the comparison. The
// descriptor belongs to the pool returned beside it and is gone once that pool is destroyed, so
// the two must be kept together.
DescriptorFile load_descriptor_set(const char* path) {
  DescriptorFile out;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  google::protobuf::FileDescriptorSet set;
  // Only file(0) is built, into an empty pool, so a schema that imports another file would find
  // nothing there to resolve the import.
  if (!in || !set.ParseFromString(bytes.str()) || set.file_size() != 1) {
    ADD_FAILURE() << "cannot read descriptor set " << path;
    return out;
  }
  out.pool = std::make_unique<google::protobuf::DescriptorPool>();
  out.file = out.pool->BuildFile(set.file(0));
  if (out.file == nullptr) ADD_FAILURE() << "cannot build " << path;
  return out;
}

namespace {
const char* type_name(record::FieldType t) {
  switch (t) {
    case record::FieldType::Int32:
      return "int32";
    case record::FieldType::Float:
      return "float";
    case record::FieldType::String:
      return "string";
    case record::FieldType::Message:
      return "message";
  }
  return "?";
}

// Types our tables do not know keep protobuf's own name, so a mismatch reads as "int32" against
// "int64".
const char* type_name(google::protobuf::FieldDescriptor::Type t) {
  using FD = google::protobuf::FieldDescriptor;
  switch (t) {
    case FD::TYPE_INT32:
      return "int32";
    case FD::TYPE_FLOAT:
      return "float";
    case FD::TYPE_STRING:
      return "string";
    case FD::TYPE_MESSAGE:
      return "message";
    default:
      return FD::TypeName(t);
  }
}
}  // namespace

void expect_table_matches(std::span<const record::FieldInfo> ours,
                          const google::protobuf::Descriptor& theirs) {
  SCOPED_TRACE(theirs.full_name());
  // Fatal, because the loop indexes theirs by our size.
  ASSERT_EQ(ours.size(), static_cast<std::size_t>(theirs.field_count()));
  EXPECT_EQ(theirs.oneof_decl_count(), 0);
  EXPECT_EQ(theirs.nested_type_count(), 0);
  EXPECT_EQ(theirs.enum_type_count(), 0);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // field(i) is in declaration order.
    const auto* f = theirs.field(static_cast<int>(i));
    const auto& o = ours[i];
    SCOPED_TRACE(f->name());
    EXPECT_EQ(std::string(o.name), f->name());
    EXPECT_EQ(o.number, static_cast<std::uint32_t>(f->number()));
    EXPECT_STREQ(type_name(o.type), type_name(f->type()));
    EXPECT_EQ(o.repeated, f->is_repeated());
    EXPECT_EQ(std::string(o.json_name), f->json_name());
    if (f->type() == google::protobuf::FieldDescriptor::TYPE_MESSAGE) {
      // full_name() has no leading dot, while our table stores the name with one.
      EXPECT_EQ(std::string(o.message_type), "." + f->message_type()->full_name());
    } else {
      EXPECT_TRUE(o.message_type.empty());
    }
    if (f->is_repeated() && f->type() != google::protobuf::FieldDescriptor::TYPE_MESSAGE) {
      EXPECT_TRUE(f->is_packed());
    }
  }
}

}  // namespace peer
