/*
 * Replaces the six sky textures as one change that can be undone. A run first checks the paths and
 * the record, then reads the old and new contents of each face into memory, taking missing backups
 * on the way. Only then does it write the pending record, the textures, and last the committed
 * record, or delete the record after a restore. A failure among the textures or at that last step
 * leads to putting the old contents and the old record back. No lock is taken here, so the caller
 * has to keep other sky operations out.
 */
#include "infrastructure/skybox/sky_textures.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include "infrastructure/player_files.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_texture.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t face_count = sky_face_ids.size();

// An error while asking counts as absent.
bool exists_following_links(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

// The writes of one change, numbered for the seam.
class SkyWriter {
public:
    // Without given operations the system ones are used. The seam and the operations are held by
    // reference, so both must outlive the writer.
    explicit SkyWriter(const SkyWriteSeam& seam)
        : seam_(seam), ops_(seam.file_ops ? *seam.file_ops : support::system_file_ops()) {}

    Status replace(const fs::path& target, std::string_view bytes) {
        announce();
        return replace_file_atomically(target, bytes, "SETTINGS_WRITE_FAILED", ops_);
    }

    // Deletes the file and flushes its folder, so that the deletion survives a crash like a replacement does.
    bool remove(const fs::path& target) {
        announce();
        if (ops_.remove_file(target) != 0) return false;
        (void)ops_.sync_folder(target.parent_path());
        return true;
    }

    // Flushes the entries of folders that a backup write may have just created, from the innermost outwards, so
    // that the backups are on the disk before the record that relies on them.
    void sync_folders(std::initializer_list<fs::path> folders) {
        for (const auto& folder : folders) (void)ops_.sync_folder(folder);
    }

private:
    void announce() {
        // The hook runs before the operation it numbers. A first apply with no backups yet counts
        // 0 to 5 for the backups, 6 for the pending record, 7 to 12 for the textures and 13 for
        // the committed record; with a record already there, the pending record is 0.
        if (seam_.before_write) seam_.before_write(next_++);
    }

    const SkyWriteSeam& seam_;
    support::FileOps& ops_;
    std::size_t next_ = 0;
};

Result<std::string> manifest_text(const SkyManifest& manifest, std::string_view failure_code) {
    auto text = serialize_sky_manifest(manifest);
    if (!text) return fail(failure_code);
    return std::move(*text);
}

Result<SkyManifest> read_sky_manifest(const fs::path& manifest_path, const fs::path& data_dir) {
    auto text = read_file_capped(manifest_path, sky_manifest_cap, data_dir);
    if (!text) return fail(text.error());
    auto manifest = parse_sky_manifest(*text);
    if (!manifest) return fail("SKY_BACKUP_INVALID");
    return std::move(*manifest);
}

bool listed(const std::vector<std::string>& digests, std::size_t index, std::string_view digest) {
    return index < digests.size() && digests[index] == digest;
}

using Contents = std::vector<std::string>;  // one per face, in face order

// Writes the new contents in face order (the first failure ends it), then deletes the record (restore) or
// writes the committed one (apply).
Status commit_sky_textures(SkyWriter& writer, const fs::path& texture_folder, const Contents& new_contents,
                           bool restore, const fs::path& manifest_path, const SkyManifest& pending) {
    for (std::size_t i = 0; i < face_count; ++i) {
        if (auto written = writer.replace(sky_texture_path(texture_folder, sky_face_ids[i]), new_contents[i]);
            !written) {
            return written;
        }
    }
    if (restore) {
        // The deletion comes last: until then the record still says pending, and another restore
        // can finish the work.
        if (!writer.remove(manifest_path)) return fail("SKY_RESTORE_FAILED");
        return {};
    }
    // Clears `pending` and `before` but carries the digests over: the next run compares the
    // textures with `written` and the backups with `original`.
    SkyManifest committed{pending.version, pending.original, pending.written, false, {}};
    auto text = manifest_text(committed, "SKY_APPLY_FAILED");
    if (!text) return fail(text.error());
    return writer.replace(manifest_path, *text);
}

// Puts every texture back (each face attempted), then the record as it was before the change.
Status roll_back(SkyWriter& writer, const fs::path& texture_folder, const Contents& old_contents,
                 const fs::path& manifest_path, const std::optional<SkyManifest>& prior, AppError commit_error) {
    bool all_back = true;
    for (std::size_t i = 0; i < face_count; ++i) {
        if (!writer.replace(sky_texture_path(texture_folder, sky_face_ids[i]), old_contents[i])) all_back = false;
    }
    // The pending record stays: it names both contents of every face, so a restore can repair them.
    if (!all_back) return fail("SKY_RECOVERY_REQUIRED");
    if (!prior) {
        // No record existed before the change, so the pending one is deleted, not rewritten.
        if (!writer.remove(manifest_path)) return fail("SKY_RESTORE_FAILED");
        return fail(std::move(commit_error));
    }
    auto text = manifest_text(*prior, "SKY_BACKUP_INVALID");
    if (!text) return fail(text.error());
    if (auto rewritten = writer.replace(manifest_path, *text); !rewritten) return rewritten;
    // A complete roll back is still a failed change, so the caller gets the error that stopped the
    // commit.
    return fail(std::move(commit_error));
}

}  // namespace

bool is_valid_sky_version_name(std::string_view name) {
    if (name.empty() || name.size() > sky_version_name_max) return false;
    for (const char c : name) {
        const bool allowed = c == '-' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!allowed) return false;
    }
    return true;
}

fs::path sky_texture_folder(const fs::path& version_folder) {
    const fs::path modern = version_folder / "PlatformContent" / "pc" / "textures" / "sky";
    if (exists_following_links(modern / "sky512_up.tex")) return modern;
    return version_folder / "content" / "sky";
}

fs::path sky_texture_path(const fs::path& texture_folder, std::string_view face_id) {
    return texture_folder / ("sky512_" + std::string(face_id) + ".tex");
}

fs::path sky_backup_folder(const fs::path& sky_folder, std::string_view version) {
    return sky_folder / "backups" / std::string(version);
}

Status apply_or_restore_sky_textures(const fs::path& texture_folder, const fs::path& player_folder,
                                     const fs::path& data_dir, std::string_view version, bool restore,
                                     const SkyWriteSeam& seam) {
    // The name becomes a folder under "backups"; with dots and separators refused, it cannot lead
    // to a parent or a nested folder.
    if (!is_valid_sky_version_name(version)) return fail("SKY_PATH_UNSAFE");
    // Qualified because the new variable already hides the function of the same name in its own
    // initializer.
    const fs::path sky_folder = infra::sky_folder(data_dir);
    const fs::path backup_folder = sky_backup_folder(sky_folder, version);
    const fs::path manifest_path = sky_manifest_path(data_dir);
    if (auto safe = check_path_no_reparse(texture_folder, player_folder); !safe) return safe;
    for (const fs::path* checked : {&sky_folder, &backup_folder, &manifest_path}) {
        if (auto safe = check_path_no_reparse(*checked, data_dir); !safe) return safe;
    }

    // The record before the change.
    std::optional<SkyManifest> prior;
    if (exists_following_links(manifest_path)) {
        auto read = read_sky_manifest(manifest_path, data_dir);
        if (!read) return fail(read.error());
        // A record of another version blocks apply and restore alike, since its backups lie in
        // that version's folder.
        if (read->version != version) return fail("SKY_VERSION_CHANGED_RESTORE_OLD_FIRST");
        if (read->original.size() != face_count || read->written.size() != face_count)
            return fail("SKY_BACKUP_INVALID");
        if (read->pending) {
            if (read->before.size() != face_count) return fail("SKY_BACKUP_INVALID");
            // After a change cut short only a restore may go on: it takes its contents from the
            // backups, whatever mix of old and new the textures hold.
            if (!restore) return fail("SKY_RECOVERY_REQUIRED");
        }
        prior = std::move(*read);
    } else if (restore) {
        return fail("SKY_BACKUP_MISSING");
    }

    SkyWriter writer(seam);
    Contents old_contents(face_count), new_contents(face_count);
    std::vector<std::string> backup_digests(face_count);
    for (std::size_t i = 0; i < face_count; ++i) {
        const std::string_view face = sky_face_ids[i];
        auto texture = read_file_capped(sky_texture_path(texture_folder, face), sky_texture_read_cap, player_folder);
        if (!texture) return fail(texture.error());
        if (texture->size() < 4 || texture->compare(0, 4, "DDS ") != 0) return fail("SKY_TEXTURE_FORMAT_CHANGED");

        if (prior) {
            const std::string digest = sha256_hex(*texture);
            // Either side of an interrupted change is accepted, face by face. If it stopped after
            // three textures, faces 0 to 2 match `written` and 3 to 5 match `before`. Any other
            // content came from elsewhere and is not overwritten.
            const bool known = listed(prior->written, i, digest) || (prior->pending && listed(prior->before, i, digest));
            if (!known) return fail("SKY_TEXTURE_CHANGED_EXTERNALLY");
        }

        const fs::path backup_path = backup_folder / (std::string(face) + ".original");
        // Backups are taken only while no record exists. With a record the textures may hold
        // replaced pictures, which must not become the originals.
        if (!prior) {
            if (!exists_following_links(backup_path)) {
                if (auto kept = writer.replace(backup_path, *texture); !kept) return kept;
            } else {
                // A backup kept from an earlier run is not overwritten; it has to equal the
                // present texture byte for byte.
                auto existing = read_file_capped(backup_path, sky_texture_read_cap, data_dir);
                if (!existing) return fail(existing.error());
                if (*existing != *texture) return fail("SKY_BACKUP_INVALID");
            }
        }

        // The backup is taken before the face image is read, so a missing image still leaves it in place.
        auto backup = read_file_capped(backup_path, sky_texture_read_cap, data_dir);
        if (!backup) return fail(backup.error());
        // Hashed from the bytes read back from the disk, so a backup that no longer matches the
        // record is noticed before it is used.
        backup_digests[i] = sha256_hex(*backup);
        if (prior && backup_digests[i] != prior->original[i]) return fail("SKY_BACKUP_INVALID");

        if (restore) {
            new_contents[i] = std::move(*backup);
        } else {
            auto image = read_file_capped(sky_face_image_path(data_dir, face), sky_face_image_read_cap, data_dir);
            if (!image) return fail(image.error());
            auto encoded = encode_sky_texture(*image);
            if (!encoded) return fail(encoded.error());
            new_contents[i] = std::move(*encoded);
        }
        // Kept in memory for roll_back. Moved only here, because the digest and the backup steps
        // above still read it.
        old_contents[i] = std::move(*texture);
    }
    if (!prior) writer.sync_folders({backup_folder, backup_folder.parent_path(), sky_folder});

    // With an earlier record the original digests stay the same, as each was compared above.
    // `written` describes the contents about to be written, and `before` what the textures hold
    // right now, which after a cut-short change can be a mix.
    SkyManifest pending{std::string(version), backup_digests, hash_sky_contents(new_contents), true,
                        hash_sky_contents(old_contents)};
    {
        auto text = manifest_text(pending, "SKY_BACKUP_INVALID");
        if (!text) return fail(text.error());
        // The replacement flushes the folder after its rename: the record is on the disk before any texture moves.
        if (auto recorded = writer.replace(manifest_path, *text); !recorded) return recorded;
    }

    auto committed = commit_sky_textures(writer, texture_folder, new_contents, restore, manifest_path, pending);
    if (committed) return {};
    return roll_back(writer, texture_folder, old_contents, manifest_path, prior, std::move(committed.error()));
}

}  // namespace qel::infra
