#pragma once

#include <Poco/UUID.h>

#include <google/protobuf/repeated_field.h>

#include <cstddef>
#include <string>
#include <vector>

/** The text forms in which the sound database keeps identifiers and lists.

    A 16-byte identifier is stored as its 24-character standard base64 text (padded), and the first
    12 bytes of one as the 16 characters that begin it, so that a LIKE on the prefix finds every
    identifier sharing those bytes (the alphabet has neither "%" nor "_"). List fields are stored as
    tag lists: each item followed by ";".
*/
namespace Corvane
{

/** The 24-character base64 text of an identifier's 16 bytes (network order). */
std::string UuidToBase64(const Poco::UUID& uuid);

/** The base64 text of the first byteCount bytes of an identifier; 12 bytes give 16 characters. */
std::string UuidPrefixToBase64(const Poco::UUID& uuid, size_t byteCount);

/** Encodes the complete groups of three bytes of the first byteCount bytes; exactly 16 bytes also get
    their last byte and the padding "==". Other remainders are not encoded.
*/
void Base64Encode(const unsigned char* bytes, std::string& out, size_t byteCount);

/** The identifier of a 24-character text; the null identifier for an empty or malformed text. */
Poco::UUID UuidFromBase64(const std::string& text);

/** Decodes a 24-character identifier text into 16 bytes (out is resized to 16). An empty text gives 16
    zero bytes and true; any other length or a character outside the alphabet gives false.
*/
bool DecodeBase64Uuid(const std::string& text, std::string& out);

/** Appends the items of a tag list: each item ends at a ";", text after the last ";" is no item. */
void SplitTagList(const std::string& text, std::vector<std::string>& out);
void SplitTagList(const std::string& text, google::protobuf::RepeatedPtrField<std::string>& out);

/** True when the text comes back from a tag-list text as the one item it is: it holds no ";". */
bool IsTagListItem(const std::string& text);

/** The tag-list text of the items: each followed by ";". */
template <typename List> std::string JoinTagList(const List& items)
{
    std::string text;
    for (const auto& item : items)
    {
        text += item;
        text += ';';
    }
    return text;
}

} // namespace Corvane
