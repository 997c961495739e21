#pragma once
// POSIX access control lists as the file system keeps them: the extended attributes
// system.posix_acl_access (who may do what with a file) and system.posix_acl_default (what
// a folder gives the files made in it). A file written anew under a name must get the list
// of the file it replaces, or what creating it would have given; otherwise named users
// lose their access, or the owning group gains the mask's.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorlix {

enum class AclKind { Access, Default };

// The list of the file at path (a symbolic link is not followed) or of an open descriptor,
// as the attribute's bytes; empty when it has none or its file system keeps none. Any other
// failure gives -1 in *error (its errno), else 0.
std::vector<uint8_t> PathAcl(const std::string& path, AclKind kind, int* error);
std::vector<uint8_t> DescriptorAcl(int fd, AclKind kind, int* error);

// Gives the file of fd the access list acl, or none when acl is empty. 0 or the errno.
int SetDescriptorAccessAcl(int fd, const std::vector<uint8_t>& acl);

// What a file created with mode in a folder of default list defaultAcl gets, as the kernel
// works it out (the folder's list narrowed by mode, and the mode narrowed by the list):
// its access list (empty when the mode alone says it all) and its permission bits. False
// when defaultAcl is not a list this reader knows.
bool InheritedAccess(const std::vector<uint8_t>& defaultAcl, mode_t mode, std::vector<uint8_t>& acl,
                     mode_t& resultMode);

}  // namespace vorlix
