#include "scene/scene.h"

namespace quorrin {

bool Changes::any() const {
  return geometry || instances || materials || textures || lights || view_size || restart;
}

// One overload per message. Every scene message sets restart, even one that changes nothing:
// the accumulation always starts over after it.
struct Scene::Apply {
  Scene& scene;
  Changes& changes = scene.changes;

  Outcome operator()(inbound::Hello) const { return outcome::Ignored{}; }
  Outcome operator()(inbound::FrameAck m) const { return outcome::Acknowledged{m.frame_seq}; }
  Outcome operator()(inbound::Quit) const { return outcome::Quit{}; }

  Outcome operator()(inbound::Mesh& m) const {
    scene.meshes_.insert_or_assign(m.id, std::move(m.mesh));
    scene.mesh_revisions_[m.id] = ++scene.revision_counter_;
    changes.geometry = changes.instances = true;
    return restart();
  }
  Outcome operator()(inbound::RemoveMesh m) const {
    if (scene.meshes_.contains(m.id)) {
      scene.mesh_revisions_.erase(m.id);
      scene.meshes_.erase(m.id);
      changes.geometry = changes.instances = true;
    }
    return restart();
  }
  Outcome operator()(inbound::Material& m) const {
    scene.materials_.insert_or_assign(m.id, std::move(m.material));
    changes.materials = true;
    return restart();
  }
  Outcome operator()(inbound::RemoveMaterial m) const {
    if (scene.materials_.erase(m.id) != 0) changes.instances = changes.materials = true;
    return restart();
  }
  Outcome operator()(inbound::Texture& m) const {
    scene.textures_.insert_or_assign(m.id, std::move(m.texture));
    changes.materials = changes.textures = true;
    return restart();
  }
  Outcome operator()(inbound::RemoveTexture m) const {
    if (scene.textures_.erase(m.id) != 0) changes.materials = changes.textures = true;
    return restart();
  }
  Outcome operator()(inbound::Instances& m) const {
    scene.instances_ = std::move(m.instances);
    changes.instances = true;
    return restart();
  }
  Outcome operator()(inbound::Lights& m) const {
    scene.lights_ = std::move(m.lights);
    changes.lights = true;
    return restart();
  }
  Outcome operator()(const inbound::Camera& m) const {
    scene.camera_ = m;
    scene.camera_known_ = true;
    return restart();
  }
  Outcome operator()(const inbound::Lens& m) const {
    scene.lens_ = m;
    return restart();
  }
  Outcome operator()(const inbound::Environment& m) const {
    if (m.texture != scene.sky_.texture) changes.textures = true;
    scene.sky_ = m;
    return restart();
  }
  Outcome operator()(const inbound::View& m) const {
    if (!scene.view_known_ || m != scene.view_) {
      scene.view_ = m;
      scene.view_known_ = true;
      changes.view_size = true;
    }
    return restart();
  }
  Outcome operator()(const inbound::Settings& m) const {
    scene.settings_ = m.settings;
    return restart();
  }

  Outcome restart() const {
    changes.restart = true;
    return outcome::Applied{};
  }
};

Outcome Scene::apply(Inbound message) { return std::visit(Apply{*this}, message); }

std::vector<Instance> Scene::drawable() const {
  std::vector<Instance> drawable;
  for (const Instance& instance : instances_) {
    if (meshes_.contains(instance.mesh)) drawable.push_back(instance);
  }
  return drawable;
}

}  // namespace quorrin
