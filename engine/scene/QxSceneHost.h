#pragma once
// What the scene-graph utilities need of a scene manager: the root of its scene and how a new
// node joins that scene. The scene manager, which sits above the nodes, implements it; until it
// exists, whoever owns a tree of nodes (tests, tools) does.
//
// Threads: the main thread only, like the scene graph.

class CQXSceneNode;

class IQXSceneHost {
 public:
  virtual ~IQXSceneHost() = default;

  virtual CQXSceneNode* GetRootNode() const = 0;
  // Gives a new node what every node of this scene needs (its transform).
  virtual void AttachNode(CQXSceneNode& node) = 0;

  // The application's scene, which the application installs; null until then.
  static IQXSceneHost* GetApplicationHost();
  static void SetApplicationHost(IQXSceneHost* host);
};
