-- A three-level tree for the sidebar screenshots.
INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, security_protocol, ip, username)
VALUES
  (1, 'Production', 1, 1, 0, -1, 1, 'RDP', 'Auto', '', ''),
  (2, 'Web tier', 1, 1, 0, 1, 1, 'RDP', 'Auto', '', ''),
  (3, 'web-01', 0, 0, 1, 2, 1, 'SSH', 'Auto', '10.0.1.11', 'deploy'),
  (4, 'web-02', 0, 0, 1, 2, 2, 'SSH', 'Auto', '10.0.1.12', 'deploy'),
  (5, 'Reporting desktop', 0, 0, 1, 1, 2, 'RDP', 'NLA', '10.0.2.20', 'reports'),
  (6, 'Lab display', 0, 0, 1, 1, 3, 'VNC', 'Auto', '10.0.3.5', ''),
  (7, 'Archive', 1, 0, 0, -1, 2, 'RDP', 'Auto', '', ''),
  (8, 'old-srv', 0, 0, 1, 7, 1, 'RDP', 'Auto', '10.9.0.1', 'admin'),
  (9, 'Office PC', 0, 0, 1, -1, 3, 'RDP', 'AAD', 'office.example', 'me'),
  (10, 'Build box with a rather long name that will not fit', 0, 0, 1, -1, 4, 'RDP', '', '10.0.4.4', 'ci');
